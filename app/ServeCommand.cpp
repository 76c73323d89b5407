// vell serve DIR: a static HTTP server for development, serving a content folder (a server copy
// written by `vell pack`) on loopback unless told otherwise.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "Commands.h"
#include "util/FileIO.h"

namespace vell::app {

namespace fs = std::filesystem;

namespace {

struct ServeOptions {
    std::string dir;
    std::string host = "127.0.0.1";
    int port = 8080;
    int delayMs = 0;
    bool verbose = false;
};

// The file a request path names inside `root` (canonical), or nothing when it would leave it.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& urlPath) {
    if (urlPath.empty() || urlPath[0] != '/') return std::nullopt;
    const std::string rel = urlPath.substr(1);
    if (rel.empty() || !IsSafeRelativePath(rel)) return std::nullopt;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(root / rel, ec);
    if (ec) return std::nullopt;
    // A symbolic link inside the folder may still point out of it.
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    if (r != root.end()) return std::nullopt;
    return p;
}

void ServeFile(const fs::path& file, httplib::Response& res) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 char buf[64 * 1024];
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 size_t n = std::min(length, sizeof buf);
                                 in->read(buf, static_cast<std::streamsize>(n));
                                 if (in->gcount() <= 0) return false;
                                 return sink.write(buf, static_cast<size_t>(in->gcount()));
                             });
}

int Serve(const ServeOptions& o) {
    std::error_code ec;
    const fs::path root = fs::canonical(o.dir, ec);
    if (ec || !fs::is_directory(root)) {
        std::cerr << "vell serve: folder not found: " << o.dir << "\n";
        return kBadUsage;
    }

    // SIGINT and SIGTERM are taken by a thread of their own, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server svr;
    svr.new_task_queue = [] {
        return new httplib::ThreadPool(32);
    };  // a keep-alive connection holds a thread
    svr.set_tcp_nodelay(true);
    // The library's default adds SO_REUSEPORT, which lets a second server share a port in use and
    // answer in turns with the first; address reuse alone still allows a quick restart.
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        if (o.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
        auto file = Resolve(root, req.path);
        if (!file) {
            res.status = 403;
            res.set_content("forbidden\n", "text/plain");
        } else if (!fs::is_regular_file(*file)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
        } else {
            ServeFile(*file, res);
        }
    };
    svr.Get(".*", handler);
    // The logger runs once the answer is written, when its status is final.
    if (o.verbose)
        svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::cerr << req.method << " " << req.path << " " << res.status << "\n";
        });

    int port = o.port;
    errno = 0;
    if (port == 0) {
        port = svr.bind_to_any_port(o.host);
    } else if (!svr.bind_to_port(o.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        const int error = errno;
        std::cerr << "vell serve: cannot listen on " << o.host << ":" << o.port
                  << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
        return kFailed;
    }
    const std::string shownHost = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    std::cout << "serving " << o.dir << " on http://" << shownHost << ":" << port << std::endl;

    std::atomic<bool> ended{false}, interrupted{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (ended) return;
        interrupted = true;
        svr.stop();
    });
    bool ok = svr.listen_after_bind();
    // Wake the stopper if the server ended on its own.
    ended = true;
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    if (interrupted) return kInterrupted;
    return ok ? kDone : kFailed;
}

}  // namespace

Action AddServe(CLI::App& cli) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App* cmd =
        cli.add_subcommand("serve", "Serve a folder over HTTP for development (loopback by default)");
    cmd->add_option("DIR", o->dir, "Folder to serve (for example a server copy written by vell pack)")
        ->required();
    cmd->add_option("--port", o->port, "Port to listen on; 0 picks a free one (printed)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    cmd->add_option("--host", o->host, "Address to listen on")->capture_default_str();
    cmd->add_option("--delay", o->delayMs, "Wait this many milliseconds before each answer (a slow network)")
        ->check(AtLeast(0));
    cmd->add_flag("--verbose", o->verbose, "Print every request on stderr");
    return [o] { return Serve(*o); };
}

}  // namespace vell::app
