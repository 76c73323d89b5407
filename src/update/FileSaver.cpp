#include "update/FileSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <latch>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "engine/Loop.h"
#include "engine/Session.h"
#include "util/Digest.h"

namespace vell {

namespace fs = std::filesystem;

namespace {

// Writes check digests and start the write-out; flushes mostly wait for storage, so there are
// enough of them that the file system commits a round's flushes in one go.
constexpr int kWriteThreads = 4;
constexpr int kFlushThreads = 16;

// Runs fn(0) .. fn(count - 1) on the pool's threads and waits for all of them.
template <typename Fn>
void InParallel(asio::thread_pool& pool, size_t count, const Fn& fn) {
    if (count == 0) return;
    const size_t workers = std::min<size_t>(count, kFlushThreads);
    std::atomic<size_t> next{0};
    std::latch left(static_cast<std::ptrdiff_t>(workers));
    for (size_t w = 0; w < workers; ++w)
        asio::post(pool, [&] {
            for (size_t i; (i = next.fetch_add(1)) < count;) fn(i);
            left.count_down();
        });
    left.wait();
}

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
    if (expected.md5.empty())
        return expected.digestRequired ? "InvalidDataException: the manifest gives no md5 for " + url : std::string();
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
WriteResult FlushFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return WriteResult{false, "cannot flush \"" + path + "\": " + std::strerror(errno)};
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) return WriteResult{false, "cannot flush \"" + path + "\": " + std::strerror(err)};
    return WriteResult{true, {}};
}

std::string FolderOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

}  // namespace

FileSaver& FileSaver::Get() {
    static FileSaver saver;
    return saver;
}

FileSaver::FileSaver() : flushers_(kFlushThreads), writers_(kWriteThreads), rounds_([this] { FlushRounds(); }) {}

FileSaver::~FileSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    rounds_.join();
}

void FileSaver::HookLoop() {
    if (serviceToken_.use_count() == 1)
        engine::Loop::Get().AddFrameStartService([this, token = serviceToken_] { Deliver(); });
}

void FileSaver::CheckInPlace(std::string savePath, ExpectedFile expected, std::function<void(bool)> then) {
    HookLoop();
    engine::Session* session = engine::Session::Active();
    const uint64_t seq = session ? session->NextPlace(engine::SessionChannel::Files) : 0;
    if (seq != 0) waiting_.insert(seq);
    asio::post(writers_, [this, seq, savePath = std::move(savePath), expected = std::move(expected),
                          then = std::move(then)]() mutable {
        bool same = false;
        struct stat st {};
        if (!expected.md5.empty() && ::stat(savePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (expected.fileSize <= 0 || st.st_size == expected.fileSize)) {
            auto bytes = ReadWholeFile(savePath, expected.Cap());
            try {
                same = bytes && Mismatch(savePath, *bytes, expected).empty();
            } catch (const std::exception&) {
                same = false;  // no digest: fetched as if absent
            }
        }
        if (!same) {
            Done(seq, [then = std::move(then)] { then(false); });
            return;
        }
        // The run that put it there may have died before flushing it: it counts once this one has.
        Enter(Pending{std::nullopt, std::move(savePath),
                      [then = std::move(then)](const std::string& failure) { then(failure.empty()); }, {}, seq});
    });
}

void FileSaver::Save(std::string url, std::string savePath, std::vector<uint8_t> body, ExpectedFile expected,
                     Then then) {
    HookLoop();
    engine::Session* session = engine::Session::Active();
    const uint64_t seq = session ? session->NextPlace(engine::SessionChannel::Files) : 0;
    if (seq != 0) waiting_.insert(seq);
    backlog_.fetch_add(body.size(), std::memory_order_relaxed);
    asio::post(writers_, [this, seq, url = std::move(url), savePath = std::move(savePath), body = std::move(body),
                          expected = std::move(expected), then = std::move(then)]() mutable {
        const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
        std::string failure;
        try {
            failure = Mismatch(url, bytes, expected);
        } catch (const std::exception& e) {
            failure = std::string("InvalidDataException: ") + e.what();
        }
        if (failure.empty()) failure = Failure(EnsureFolder(fs::path(savePath).parent_path()));
        StagedFile staged(savePath, StagedFile::TempName::kFixed);
        if (failure.empty()) failure = Failure(staged.Write(bytes, StagedFile::WriteMode::kFlushLater));
        const size_t size = body.size();
        std::vector<uint8_t>().swap(body);
        backlog_.fetch_sub(size, std::memory_order_relaxed);
        if (!failure.empty()) {
            Done(seq, [then = std::move(then), failure = std::move(failure)] { then(failure); });
            return;
        }
        Enter(Pending{std::move(staged), std::move(savePath), std::move(then), {}, seq});
    });
}

void FileSaver::Enter(Pending pending) {
    {
        std::lock_guard lock(mutex_);
        written_.push_back(std::move(pending));
    }
    wake_.notify_one();
}

void FileSaver::FlushRounds() {
    for (;;) {
        std::vector<Pending> round;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !written_.empty(); });
            if (stopping_) return;
            round.swap(written_);
        }
        Round(round);
    }
}

// Every file is flushed before its rename, every rename before its folder's flush, and the folder's
// flush before the file is reported.
void FileSaver::Round(std::vector<Pending>& round) {
    InParallel(flushers_, round.size(), [&](size_t i) {
        Pending& p = round[i];
        p.failure = p.staged ? Failure(p.staged->Flush()) : Failure(FlushFile(p.path));
    });
    std::set<std::string> folders;
    for (Pending& p : round) {
        if (p.staged && p.failure.empty()) p.failure = Failure(p.staged->MoveIntoPlace());
        if (p.failure.empty()) folders.insert(FolderOf(p.path));
    }
    // The files are flushed and in place from here on; flushing their folders makes the renames
    // last across a power loss, and some file systems refuse it, so a failure undoes no success
    // (as for every durable replace, util/FileIO).
    const std::vector<std::string> each(folders.begin(), folders.end());
    InParallel(flushers_, each.size(), [&](size_t i) { (void)FlushFolder(each[i]); });
    for (Pending& p : round)
        Done(p.seq, [report = std::move(p.report), failure = std::move(p.failure)] { report(failure); });
}

void FileSaver::Done(uint64_t seq, std::function<void()> outcome) {
    {
        std::lock_guard lock(mutex_);
        done_.emplace_back(seq, std::move(outcome));
    }
    if (seq != 0) doneWake_.notify_all();
}

void FileSaver::Deliver() {
    engine::Session* s = engine::Session::Active();
    if (s == nullptr) return DeliverNow(nullptr);
    s->Arrivals(
        engine::SessionChannel::Files, [&](const engine::Session::Keep& keep) { DeliverNow(&keep); },
        [&](std::string_view arrival) {
            if (uint64_t seq = 0; engine::GetVarint(arrival, seq)) DeliverServed(seq);
        });
}

void FileSaver::DeliverNow(const std::function<void(std::string_view)>* keep) {
    std::vector<std::pair<uint64_t, std::function<void()>>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(done_);
    }
    for (auto& [seq, outcome] : batch) {
        waiting_.erase(seq);
        if (keep) {
            std::string place;
            engine::PutVarint(place, seq);
            (*keep)(place);
        }
        outcome();
    }
}

void FileSaver::DeliverServed(uint64_t seq) {
    if (waiting_.erase(seq) == 0) return;  // a request this run has not made, or whose outcome ran
    std::function<void()> outcome;
    {
        std::unique_lock lock(mutex_);
        auto find = [&] {
            return std::find_if(done_.begin(), done_.end(), [&](const auto& d) { return d.first == seq; });
        };
        doneWake_.wait(lock, [&] { return find() != done_.end(); });
        auto it = find();
        outcome = std::move(it->second);
        done_.erase(it);
    }
    outcome();
}

}  // namespace vell
