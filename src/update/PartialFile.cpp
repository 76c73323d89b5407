#include "update/PartialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vell {

namespace fs = std::filesystem;

PartialFile::~PartialFile() {
    Close();
}

std::string PartialFile::PathFor(const std::string& target, const std::string& md5) {
    return target + "." + md5 + ".part";
}

bool PartialFile::Open(const std::string& target, const std::string& md5, uint64_t size, std::string& why) {
    Close();
    path_ = PathFor(target, md5);
    size_ = size;
    const fs::path folder = fs::path(target).parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Another release's partial of the same file is never extended.
    const std::string stem = fs::path(target).filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > stem.size() + 5 && name.compare(0, stem.size(), stem) == 0 && name.ends_with(".part") &&
            entry.path() != fs::path(path_))
            fs::remove(entry.path(), ec);
    }
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        why = path_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        why = path_ + ": " + std::strerror(errno);
        Close();
        return false;
    }
    held_ = static_cast<uint64_t>(st.st_size);
    if (held_ > size_) {  // not a part of this file: start over
        if (::ftruncate(fd_, 0) != 0) {
            why = path_ + ": " + std::strerror(errno);
            Close();
            return false;
        }
        held_ = 0;
    }
    return true;
}

bool PartialFile::Write(uint64_t offset, const uint8_t* data, size_t n) {
    if (fd_ < 0 || offset > held_) return false;
    if (offset < held_) {
        // The server sent the file from further back (a whole body instead of the rest).
        if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) return false;
        held_ = offset;
    }
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_, data, n, static_cast<off_t>(held_));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
        held_ += static_cast<uint64_t>(w);
    }
    return true;
}

std::optional<std::vector<uint8_t>> PartialFile::Take() {
    if (fd_ < 0 || held_ != size_) return std::nullopt;
    std::vector<uint8_t> body(static_cast<size_t>(size_));
    size_t done = 0;
    while (done < body.size()) {
        const ssize_t r = ::pread(fd_, body.data() + done, body.size() - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        done += static_cast<size_t>(r);
    }
    return body;
}

void PartialFile::Remove() {
    Close();
    if (!path_.empty()) ::unlink(path_.c_str());
}

void PartialFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace vell
