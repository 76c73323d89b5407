#pragma once

// Web requests on libcurl's multi interface, driven by the frame loop.
//
// One process-wide WebClient owns one multi handle. Every transfer, whether a WebRequest
// awaited by a routine or a whole-body Fetch with a callback, is the same internal
// transfer object on that handle. The client is advanced at the start of every frame
// (a non-blocking perform, then completions are read and delivered) and while the real
// clock waits for the next frame (it polls the sockets instead of sleeping). No thread
// is started for a request.
//
//   engine::Routine LoadRevision() {
//       auto req = engine::WebRequest::Get(url);
//       co_await req->Send();
//       if (req->result() == engine::WebResult::Success) Use(req->downloadHandlerText());
//   }
//
// Addresses: http://, https:// and file:// URLs, and plain absolute paths ("/a/b"),
// which are read as local files. A file read that succeeds reports response code 200;
// a failed one reports 0.
//
// Transfer settings: peers verified (libcurl's defaults, plus the authorities of the PEM file
// that the environment variable VELL_CA_FILE names, for staging servers), redirects followed (at most 10,
// to http or https only), connect time-out 15 s, a transfer slower than a floor suited to
// mobile links (1 KiB/s averaged over 30 s) is aborted, no total time-out (a request may set
// its own limits instead: SetTimeLimits), at most 8
// connections per host (further transfers wait inside the multi handle), connections kept
// and reused across requests, compressed bodies (gzip, deflate, brotli) accepted and decoded.
// Every body has a size cap (the caller's, or 16 MiB for a
// WebRequest): a longer one aborts the transfer as a failure. A body shorter than its
// announced length is a failure. A transfer that fails keeps no body; an error status
// keeps the body the server sent with it.
//
// Threads: everything here is main-thread only; nothing is locked. Completions are
// delivered during the frame-start poll or the loop's idle wait, never from inside another
// call; a routine awaiting a request resumes in the routine phase of a frame.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Routine.h"

namespace engine {

enum class WebResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

const char* WebResultName(WebResult result);

class WebTransfer;  // the one internal transfer object (Web.cpp)

// One request. Owned by the caller through the shared_ptr that Get and Post return;
// releasing the last reference before completion cancels the transfer: it is taken off
// the multi handle at once, nothing resumes and nothing is delivered later.
class WebRequest {
    struct Token {};

public:
    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);

    WebRequest(Token, std::string method, std::string url);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Sets (or replaces) a request header before Send. A name or value holding CR or LF
    // is refused with a log line.
    void SetRequestHeader(const std::string& name, const std::string& value);
    // The largest body accepted (before Send); a longer one fails the request.
    void SetMaxBodySize(size_t bytes) { maxBody_ = bytes; }
    static constexpr size_t kDefaultMaxBody = 16u << 20;
    // Time limits in place of the client's (before Send): `connect` for the connection, `total`
    // for the whole transfer, which then has no low-speed floor. Zero keeps the default.
    void SetTimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
        connectLimit_ = connect;
        totalLimit_ = total;
    }

    // Starts the transfer (once; later calls only return the awaiter) and returns what
    // a routine awaits: `co_await request->Send();` resumes in the routine phase of the
    // frame whose poll saw the completion.
    Signal::Awaiter Send();

    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }
    bool isDone() const { return result_ != WebResult::InProgress; }
    WebResult result() const { return result_; }
    // Empty on success; libcurl's text for connection failures; the status line
    // ("HTTP/1.1 404 Not Found") for statuses of 400 and above.
    const std::string& error() const { return error_; }
    long responseCode() const { return responseCode_; }
    const std::vector<uint8_t>& downloadHandlerData() const { return body_; }
    // The body's bytes as they came (no charset conversion).
    std::string downloadHandlerText() const { return std::string(body_.begin(), body_.end()); }

private:
    std::string method_;
    std::string url_;
    std::string postBody_;
    std::vector<std::pair<std::string, std::string>> headers_;
    size_t maxBody_ = kDefaultMaxBody;
    std::chrono::milliseconds connectLimit_{0}, totalLimit_{0};
    std::unique_ptr<WebTransfer> transfer_;
    Signal done_;
    WebResult result_ = WebResult::InProgress;
    std::string error_;
    long responseCode_ = 0;
    std::vector<uint8_t> body_;
};

struct FetchResult {
    bool ok = false;
    std::vector<uint8_t> body;
    std::string error;
    long responseCode = 0;
};

// A running Fetch. Releasing it (or Cancel) before completion cancels the transfer and
// the callback is never called. Releasing it from inside its own callback is allowed.
class FetchHandle {
public:
    FetchHandle();
    explicit FetchHandle(std::unique_ptr<WebTransfer> transfer);
    FetchHandle(FetchHandle&&) noexcept;
    FetchHandle& operator=(FetchHandle&&) noexcept;
    ~FetchHandle();

    void Cancel();
    // Started and neither completed nor cancelled.
    bool Active() const;

private:
    std::unique_ptr<WebTransfer> transfer_;
};

class WebClient {
public:
    // The shared client, created on first use and never destroyed (requests released
    // during static destruction still find it). The first transfer gives the loop a
    // frame-start service and the loop's idle wait; both are given again by the next
    // transfer after Loop::Reset dropped them. Not thread-safe: main thread only.
    static WebClient& Get();

    // Fetches the whole body of `url` (at most `maxBytes`) in the background. `onDone` runs
    // once on the main thread, during a frame-start poll (or the loop's idle wait); statuses of
    // 400 and above and a body past `maxBytes` are failures. It may move the body out.
    FetchHandle Fetch(std::string url, size_t maxBytes, std::function<void(FetchResult&)> onDone);

    // A fetch whose body goes to `sink` as it arrives instead of into memory, for a download
    // that can be resumed. With `resumeFrom` above 0 it asks for the rest (a Range request, no
    // content encoding so that offsets are the file's); `sink(offset, data, size)` gets each chunk
    // with its place in the file, and a response that sends the whole file instead starts again
    // at 0. `maxBytes` caps the whole file. A false from the sink fails the transfer. On success
    // the result's body is empty; `responseCode` tells 206 (the rest) from 200 (all of it).
    struct Sink {
        uint64_t resumeFrom = 0;
        std::function<bool(uint64_t offset, const uint8_t* data, size_t size)> write;
    };
    FetchHandle FetchTo(std::string url, size_t maxBytes, Sink sink, std::function<void(FetchResult&)> onDone);

    // The low-speed floor for transfers started from now on: slower than `bytesPerSecond`
    // averaged over `seconds` aborts the transfer. Defaults to 1024 B/s over 30 s.
    static void SetLowSpeedFloor(long bytesPerSecond, long seconds);

    // One non-blocking step: moves every transfer along and delivers the completions.
    // The loop calls it at the start of every frame.
    void Poll();
    // Keeps transfers moving for `seconds`, waiting on their sockets (the loop's idle
    // wait), and delivers the completions as they come.
    void Wait(double seconds);

    // Transfers started and not yet delivered or cancelled.
    int ActiveTransfers() const { return active_; }

    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

private:
    friend class WebTransfer;
    WebClient();
    ~WebClient() = default;

    void Start(WebTransfer* t);
    void Remove(WebTransfer* t);
    void HookLoop();
    void Finish(WebTransfer* t, int code);
    // A completion or streamed chunk a session replays, instead of libcurl's.
    void FinishServed(std::string_view arrival);
    // Hands the concluded transfer to its owner.
    void Deliver(WebTransfer* t);
    void PollNow();
    void WaitUntil(std::chrono::steady_clock::time_point deadline);
    void PerformAndFinish();

    void* multi_ = nullptr;
    int active_ = 0;
    bool polling_ = false;
    std::vector<WebTransfer*> refused_;  // could not join the multi handle; failed at the next poll
    // Under a session: what arrives is kept while `keep_` is set, and transfers are known by
    // their place in the order they started.
    const std::function<void(std::string_view)>* keep_ = nullptr;
    std::unordered_map<uint64_t, WebTransfer*> bySeq_;
    // Held by the callbacks given to the loop: a count of 1 means the loop dropped them
    // (Loop::Reset) and they must be given again.
    std::shared_ptr<int> serviceToken_ = std::make_shared<int>(0);
    std::shared_ptr<int> idleToken_ = std::make_shared<int>(0);
};

}  // namespace engine
