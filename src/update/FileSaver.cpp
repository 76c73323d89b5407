#include "update/FileSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <string_view>

#include "engine/Loop.h"
#include "util/Digest.h"
#include "util/FileIO.h"

namespace vell {

namespace fs = std::filesystem;

namespace {

// Threads mostly wait for storage: enough of them that the file system can commit many flushes in
// one go.
constexpr int kFileThreads = 16;

std::string Failure(const WriteResult& w) {
    return w ? std::string() : "IOException: " + w.error;
}

bool SameHex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Empty when `bytes` is what the manifest describes.
std::string Mismatch(const std::string& url, std::string_view bytes, const ExpectedFile& expected) {
    if (expected.md5.empty()) return {};
    if (expected.fileSize > 0 && bytes.size() != static_cast<uint64_t>(expected.fileSize))
        return "InvalidDataException: " + url + " gave " + std::to_string(bytes.size()) +
               " bytes where the manifest says " + std::to_string(expected.fileSize);
    const std::string md5 = Md5Hex(bytes);
    if (!SameHex(md5, expected.md5))
        return "InvalidDataException: " + url + " gave a body whose MD5 " + md5 + " is not the manifest's";
    return {};
}

WriteResult EnsureFolder(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return WriteResult{true, {}};
    fs::create_directories(dir, ec);
    // Another file thread may have made it meanwhile.
    if (ec && !fs::is_directory(dir))
        return WriteResult{false, "cannot create the folder " + dir.string() + ": " + ec.message()};
    return WriteResult{true, {}};
}

// Flushes a file that is already in place.
bool FlushFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

}  // namespace

FileSaver& FileSaver::Get() {
    static FileSaver saver;
    return saver;
}

FileSaver::FileSaver() : pool_(kFileThreads) {}

void FileSaver::HookLoop() {
    if (serviceToken_.use_count() == 1)
        engine::Loop::Get().AddFrameStartService([this, token = serviceToken_] { Deliver(); });
}

void FileSaver::CheckInPlace(std::string savePath, ExpectedFile expected, std::function<void(bool)> then) {
    HookLoop();
    asio::post(pool_, [this, savePath = std::move(savePath), expected = std::move(expected),
                       then = std::move(then)]() mutable {
        auto notInPlace = [&] { Done([then = std::move(then)] { then(false); }); };
        struct stat st {};
        if (expected.md5.empty() || ::stat(savePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            (expected.fileSize > 0 && st.st_size != expected.fileSize))
            return notInPlace();
        auto bytes = ReadWholeFile(savePath, expected.Cap());
        bool same = false;
        try {
            same = bytes && Mismatch(savePath, *bytes, expected).empty();
        } catch (const std::exception&) {
            same = false;  // no digest: fetched as if absent
        }
        // An earlier run may have died before the file's flushes: they are done before it counts.
        if (!same || !FlushFile(savePath)) return notInPlace();
        Renamed(FolderOf(savePath), [then = std::move(then)](const std::string& failure) { then(failure.empty()); });
    });
}

void FileSaver::Save(std::string url, std::string savePath, std::vector<uint8_t> body, ExpectedFile expected,
                     Then then) {
    HookLoop();
    backlog_.fetch_add(body.size(), std::memory_order_relaxed);
    asio::post(pool_, [this, url = std::move(url), savePath = std::move(savePath), body = std::move(body),
                       expected = std::move(expected), then = std::move(then)]() mutable {
        const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
        std::string failure;
        try {
            failure = Mismatch(url, bytes, expected);
        } catch (const std::exception& e) {
            failure = std::string("InvalidDataException: ") + e.what();
        }
        if (failure.empty()) failure = Failure(EnsureFolder(fs::path(savePath).parent_path()));
        if (failure.empty()) {
            StagedFile staged(savePath, StagedFile::TempName::kFixed);
            failure = Failure(staged.Write(bytes, StagedFile::WriteMode::kFlushed));
            if (failure.empty()) failure = Failure(staged.MoveIntoPlace());
        }
        const size_t size = body.size();
        std::vector<uint8_t>().swap(body);
        backlog_.fetch_sub(size, std::memory_order_relaxed);
        if (!failure.empty()) {
            Done([then = std::move(then), failure = std::move(failure)] { then(failure); });
            return;
        }
        Renamed(FolderOf(savePath), std::move(then));
    });
}

void FileSaver::Renamed(std::string folder, Then report) {
    std::lock_guard lock(mutex_);
    renamed_.emplace_back(std::move(folder), std::move(report));
    if (flushingFolders_) return;
    flushingFolders_ = true;
    asio::post(pool_, [this] { FlushFolders(); });
}

// One thread at a time: the folders of every file renamed since the last flush, each flushed once.
void FileSaver::FlushFolders() {
    for (;;) {
        std::vector<std::pair<std::string, Then>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(renamed_);
            if (batch.empty()) {
                flushingFolders_ = false;
                return;
            }
        }
        std::map<std::string, std::string> folders;  // folder -> failure text
        for (auto& [folder, report] : batch) folders.emplace(folder, std::string());
        for (auto& [folder, failure] : folders) failure = Failure(FlushFolder(folder));
        for (auto& [folder, report] : batch)
            Done([report = std::move(report), failure = folders[folder]] { report(failure); });
    }
}

void FileSaver::Done(std::function<void()> outcome) {
    std::lock_guard lock(mutex_);
    done_.push_back(std::move(outcome));
}

void FileSaver::Deliver() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(done_);
    }
    for (auto& outcome : batch) outcome();
}

}  // namespace vell
