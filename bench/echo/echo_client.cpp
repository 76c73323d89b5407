// A plain client of `vell echo`: sends FRAMES frames of PAYLOAD bytes behind a 4-byte length
// header, WINDOW in flight, on one blocking socket, and exits once all came back. It answers
// each frame with a write of its own ("each"), or what one read brought with one write ("batch").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || (std::strcmp(argv[5], "each") != 0 && std::strcmp(argv[5], "batch") != 0)) {
        std::fprintf(stderr, "usage: echo_client PORT FRAMES WINDOW PAYLOAD each|batch\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const long frames = std::atol(argv[2]);
    const long window = std::atol(argv[3]);
    const size_t payload = static_cast<size_t>(std::atol(argv[4]));
    const bool each = std::strcmp(argv[5], "each") == 0;

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("echo_client: connect");
        return 1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::vector<uint8_t> frame(4 + payload, 'Z');
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(payload >> (8 * i));
    std::vector<uint8_t> out;
    long sent = 0, received = 0;
    auto queue = [&](long n) {
        for (; n > 0 && sent < frames; --n, ++sent) {
            out.insert(out.end(), frame.begin(), frame.end());
            if (each) {
                if (!WriteAll(fd, out.data(), out.size())) std::exit(1);
                out.clear();
            }
        }
    };
    queue(window);
    std::vector<uint8_t> in(64 * 1024);
    size_t have = 0;
    while (received < frames) {
        if (!out.empty() && !WriteAll(fd, out.data(), out.size())) return 1;
        out.clear();
        const ssize_t r = ::read(fd, in.data() + have, in.size() - have);
        if (r <= 0) {
            std::fprintf(stderr, "echo_client: the server closed the connection\n");
            return 1;
        }
        have += static_cast<size_t>(r);
        size_t at = 0;
        long got = 0;
        while (have - at >= 4 + payload) {
            at += 4 + payload;
            ++got;
        }
        std::memmove(in.data(), in.data() + at, have - at);
        have -= at;
        received += got;
        queue(got);
    }
    ::close(fd);
    return 0;
}
