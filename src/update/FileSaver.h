#pragma once

// The file side of downloads, on threads of its own: a downloaded body is checked against what the
// manifest says of it, written to SavePath + ".tmp", flushed to storage and renamed over SavePath,
// and its folder is flushed before the outcome is handed back. So a reader (or a later run after a
// crash) sees the old file or the new one, never a part, and a manifest written after the outcome
// names only files that a power loss cannot take back. A file already in place is recognised by its
// digest. Outcomes reach the main thread at the start of a frame.
//
// One flush after another costs a journal commit each, far longer than fetching a small file. So
// the writes only start their write-out, and one thread flushes in rounds: each round takes every
// file written since the last one, flushes them all at once on the flushing threads (the file
// system commits them together), renames them, flushes their folders once each and reports them.

#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/FileIO.h"

namespace vell {

// The largest body a download accepts when nobody told it the file's size.
inline constexpr size_t kMaxDownloadBytes = size_t(1) << 30;

// What the server manifest says of a download's file.
struct ExpectedFile {
    // MD5 of the file in hexadecimal; empty: the body is not checked, and a file already in place
    // is not recognised.
    std::string md5;
    // Above 0: the body may not be longer, and when md5 is given it must be exactly this long.
    int64_t fileSize = 0;
    // The body must be checked: without an md5 it fails instead of going in unchecked.
    bool digestRequired = false;

    // The largest body to accept.
    size_t Cap() const { return fileSize > 0 ? static_cast<size_t>(fileSize) : kMaxDownloadBytes; }
};

class FileSaver {
public:
    static FileSaver& Get();

    // Main thread. Whether `savePath` already holds the expected file (a run killed after the file
    // landed and before its manifest was written); such a file is then made lasting as a saved one
    // is. `then(inPlace)` follows on the main thread.
    void CheckInPlace(std::string savePath, ExpectedFile expected, std::function<void(bool inPlace)> then);

    // Main thread. Checks `body` against `expected`, then replaces `savePath` with it (its folder
    // created when missing). `then(failure)` follows on the main thread: an empty failure on
    // success, else its text ("InvalidDataException: ...", "IOException: ..."), where `url` names
    // the body.
    using Then = std::function<void(const std::string& failure)>;
    void Save(std::string url, std::string savePath, std::vector<uint8_t> body, ExpectedFile expected, Then then);

    // Bytes of bodies handed over and not yet written.
    size_t Backlog() const { return backlog_.load(std::memory_order_relaxed); }

    // Main thread, at the start of every frame: runs the outcomes that are ready.
    void Deliver();

    ~FileSaver();
    FileSaver(const FileSaver&) = delete;
    FileSaver& operator=(const FileSaver&) = delete;

private:
    // A file waiting for its round: written beside its target, or found in place.
    struct Pending {
        std::optional<StagedFile> staged;  // none: `path` is already in place
        std::string path;
        Then report;
        std::string failure;
        uint64_t seq = 0;
    };

    FileSaver();
    void HookLoop();
    void Enter(Pending pending);  // any thread
    void FlushRounds();           // the flushing thread
    void Round(std::vector<Pending>& round);
    void Done(uint64_t seq, std::function<void()> outcome);
    // Deliver's own work; under a session `keep` hears each outcome run.
    void DeliverNow(const std::function<void(std::string_view)>* keep);
    // A replay runs the outcome of request `seq` where the recording did, waiting for its work.
    void DeliverServed(uint64_t seq);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Pending> written_;  // for the next round
    bool stopping_ = false;
    std::condition_variable doneWake_;
    // Outcomes by the request's place in the order made under a session (0 without one).
    std::vector<std::pair<uint64_t, std::function<void()>>> done_;
    std::unordered_set<uint64_t> waiting_;  // requests whose outcome has not run; main thread
    std::atomic<size_t> backlog_{0};
    // Held by the service given to the loop: a count of 1 means the loop dropped it (Loop::Reset).
    std::shared_ptr<int> serviceToken_ = std::make_shared<int>(0);
    // Stopped and joined first, before the state above goes.
    asio::thread_pool flushers_;
    asio::thread_pool writers_;
    std::thread rounds_;
};

}  // namespace vell
