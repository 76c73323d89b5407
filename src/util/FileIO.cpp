/*
 * Reads whole files under a size cap, and replaces files by writing a temporary file beside the
 * target and renaming it over. One replace is a StagedFile taken through Write, Flush and
 * MoveIntoPlace, which share temp_: Write sets it once the file exists, Fail unlinks it, and a
 * successful rename clears it. WriteFilesAtomic runs these steps in rounds over a batch and then
 * flushes the folders; WriteFileAtomic is a batch of one. Descriptors live in an Fd inside a
 * single function, so between steps a StagedFile holds just paths.
 */
#include "util/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vell {

namespace {

std::string Reason(int err) {
    return std::strerror(err);
}

// Closes a descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the result; close can be the first place a write error shows.
    int Close() {
        int rc = ::close(fd_);
        // Cleared whatever close returned, so the destructor does not close the same number again;
        // another thread may have been given it by then.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the loop moves on by what was taken until nothing is
// left. `err` is set just on failure, and empty input succeeds without a system call.
bool WriteAll(int fd, std::string_view bytes, int& err) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;  // a write that makes no progress would loop for ever
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The process id separates processes and the counter separates calls within one, on any thread.
// Relaxed order is enough because nothing but the number's uniqueness matters. The longest text is
// about 70 characters, so it fits the buffer.
std::string TempSuffix(unsigned attempt) {
    static std::atomic<unsigned long long> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    unsigned long long n = counter.fetch_add(1, std::memory_order_relaxed);
    char buf[96];
    std::snprintf(buf, sizeof buf, ".tmp.%ld.%llx.%llx.%u", static_cast<long>(::getpid()), n,
                  static_cast<unsigned long long>(now), attempt);
    return buf;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, size_t maxBytes, std::string* why) {
    auto fail = [why](std::string reason) -> std::optional<std::string> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    int raw;
    do {
        // Non-blocking, so that opening a named pipe does not wait for a writer.
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (raw < 0 && errno == EINTR);
    // The empty reason lets a caller tell a missing file from one that exists but could not be
    // opened.
    if (raw < 0) return fail(errno == ENOENT ? std::string() : Reason(errno));
    Fd fd(raw);

    // Asked of the open descriptor, not of the path, so the type and size belong to the file that
    // is read even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(Reason(errno));
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
    if (static_cast<uint64_t>(st.st_size) > maxBytes)
        return fail("is larger than " + std::to_string(maxBytes) + " bytes");
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(Reason(errno));
        }
        if (n == 0) break;
        // A file that grows while it is read (or reports no size) is still held to the cap.
        if (static_cast<size_t>(n) > maxBytes - out.size())
            return fail("is larger than " + std::to_string(maxBytes) + " bytes");
        // Keeps out.size() at or below maxBytes, so the subtraction in the check above cannot
        // wrap. With a cap of 100 and 90 bytes held, a read of 10 is taken and one of 11 is
        // refused.
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

StagedFile::StagedFile(std::filesystem::path target, TempName name)
    : target_(std::move(target)), name_(name) {}

// Callers format errno into `error` before the call, so unlink cannot overwrite the reason. The
// result's ok stays false by default.
WriteResult StagedFile::Fail(std::string error) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    WriteResult result;
    result.error = std::move(error);
    return result;
}

WriteResult StagedFile::Write(std::string_view bytes, WriteMode mode) {
    std::string temp;
    int raw = -1;
    int err = 0;
    if (name_ == TempName::kFixed) {
        temp = target_.string() + ".tmp";
        do {
            raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } while (raw < 0 && errno == EINTR);
        if (raw < 0) err = errno;
    } else {
        // Created exclusively, so two writers never share one.
        for (unsigned attempt = 0; attempt < 16 && raw < 0; ++attempt) {
            temp = target_.string() + TempSuffix(attempt);
            raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (raw < 0) {
                err = errno;
                // A taken name or an interrupted call is worth another try with a new suffix;
                // other errors, such as no access, would come back on each attempt.
                if (err != EEXIST && err != EINTR) break;
            }
        }
    }
    // This call created no file, so it returns without Fail, which would unlink whatever temp_
    // names.
    if (raw < 0) {
        WriteResult result;
        result.error = "cannot create temporary file \"" + temp + "\": " + Reason(err);
        return result;
    }
    // Set after the open succeeded, so that a failure from here on removes the file through Fail.
    temp_ = temp;
    Fd fd(raw);

    auto fail = [&](const char* what, int e) {
        return Fail(std::string(what) + " \"" + temp + "\": " + Reason(e));
    };
    if (!WriteAll(fd.get(), bytes, err)) return fail("cannot write", err);
    // sync_file_range does not wait for the data and does not cover the file's metadata, so its
    // result is ignored and the file still needs Flush before it is renamed.
    if (mode == WriteMode::kFlushed) {
        if (::fsync(fd.get()) != 0) return fail("cannot flush", errno);
    } else {
        // Starts the write-out now, so the flush that follows finds little left to write.
        (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (fd.Close() != 0) return fail("cannot close", errno);
    return WriteResult{true, {}};
}

WriteResult StagedFile::Flush() {
    // temp_ is empty until Write has created the file and again after a successful move, so a step
    // called out of order ends here.
    if (temp_.empty()) return Fail("nothing written to flush for \"" + target_.string() + "\"");
    int raw;
    do {
        // A new descriptor will do, because fsync works on the file: it also covers bytes written
        // through the one that Write closed.
        raw = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return Fail("cannot flush \"" + temp_.string() + "\": " + Reason(errno));
    Fd fd(raw);
    if (::fsync(fd.get()) != 0) return Fail("cannot flush \"" + temp_.string() + "\": " + Reason(errno));
    return WriteResult{true, {}};
}

WriteResult StagedFile::MoveIntoPlace() {
    if (temp_.empty()) return Fail("nothing written to move to \"" + target_.string() + "\"");
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return Fail("cannot rename \"" + temp_.string() + "\" to \"" + target_.string() +
                    "\": " + Reason(errno));
    temp_.clear();  // it is the target now
    return WriteResult{true, {}};
}

WriteResult FlushFolder(const std::filesystem::path& dir) {
    // The parent path of a bare name such as "a.txt" is empty, and open refuses an empty path, so
    // it stands for the current folder.
    const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
    int raw;
    do {
        raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    WriteResult result;
    if (raw < 0) {
        result.error = "cannot flush the folder \"" + folder.string() + "\": " + Reason(errno);
        return result;
    }
    Fd fd(raw);
    if (::fsync(fd.get()) != 0) {
        result.error = "cannot flush the folder \"" + folder.string() + "\": " + Reason(errno);
        return result;
    }
    result.ok = true;
    return result;
}

WriteResult WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
    return WriteFilesAtomic({FileBytes{path, bytes}}).front();
}

std::vector<WriteResult> WriteFilesAtomic(const std::vector<FileBytes>& files) {
    std::vector<WriteResult> results(files.size());
    // Lines up with `files` and `results` by index. A slot stays empty when its path is refused,
    // so the later rounds test results[i] before they use staged[i].
    std::vector<std::optional<StagedFile>> staged(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path& path = files[i].path;
        // A path such as "dir/" would otherwise put the temporary file inside that folder.
        if (path.empty() || !path.has_filename()) {
            results[i].error = "no file name in path \"" + path.string() + "\"";
            continue;
        }
        staged[i].emplace(path, StagedFile::TempName::kUnique);
        results[i] = staged[i]->Write(files[i].bytes, StagedFile::WriteMode::kFlushLater);
    }
    // A separate round, after all the writes. The flush result replaces the write result, so a
    // file that fails here is left out of the renames.
    for (size_t i = 0; i < files.size(); ++i)
        if (results[i]) results[i] = staged[i]->Flush();
    std::vector<std::filesystem::path> folders;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!results[i]) continue;
        results[i] = staged[i]->MoveIntoPlace();
        const std::filesystem::path folder = files[i].path.parent_path();
        // Folders are compared by their spelling; one spelled two ways is flushed twice, which
        // costs time but changes nothing.
        if (results[i] && std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    // The new contents are in place from here on; flushing the folders only makes the renames
    // durable across a power loss, and some file systems refuse it, so a failure undoes no success.
    for (const auto& folder : folders) (void)FlushFolder(folder);
    return results;
}

}  // namespace vell
