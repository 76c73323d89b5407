#include "engine/ReadFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace engine {

std::optional<std::string> ReadFileCapped(const std::filesystem::path& file, uint64_t maxBytes, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!f) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::string data;
    struct stat st {};
    if (fstat(fileno(f.get()), &st) == 0 && st.st_size > 0)
        data.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes)));
    char buf[64 * 1024];
    // Read to the end rather than trusting a size taken beforehand: the file may be replaced
    // (renamed over) while the game runs, and a read sees one whole copy either way.
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, f.get());
        if (n > 0) {
            if (data.size() + n > maxBytes) {
                error = "larger than " + std::to_string(maxBytes) + " bytes";
                return std::nullopt;
            }
            data.append(buf, n);
        }
        if (n < sizeof buf) break;
    }
    if (std::ferror(f.get())) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return std::nullopt;
    }
    return data;
}

}  // namespace engine
