#include "engine/Web.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "engine/CurlLibrary.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Session.h"

namespace engine {

namespace {
// The library, loaded on first use; a system without it fails every request with its reason.
const CurlLibrary& Curl() {
    const CurlLibrary* lib = CurlLibrary::Get();
    if (!lib) throw std::runtime_error(CurlLibrary::Error());
    return *lib;
}
}  // namespace


namespace {

constexpr long kConnectTimeoutSeconds = 15;
long gLowSpeedBytes = 1024;  // per second, averaged over gLowSpeedSeconds
long gLowSpeedSeconds = 30;
constexpr long kMaxRedirects = 10;
constexpr long kMaxHostConnections = 8;
constexpr long kMaxCachedConnections = 16;

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "/data/my game/x" -> "file:///data/my%20game/x"
std::string FileUrlFromPath(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// The path part of a file: URL as written ("file://host/a%20b" -> "/a%20b").
std::string FileUrlPath(const std::string& url) {
    std::string rest = url.substr(std::strlen("file:"));
    if (rest.rfind("//", 0) == 0) {
        size_t slash = rest.find('/', 2);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

std::string Unescape(const std::string& s) {
    int n = 0;
    char* out = Curl().easy_unescape(nullptr, s.data(), static_cast<int>(s.size()), &n);
    if (!out) return s;
    std::string r(out, static_cast<size_t>(n));
    Curl().free(out);
    return r;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

std::string EncodeChunk(uint64_t seq, uint64_t offset, const uint8_t* data, size_t n);

// A file address as a session compares it: inside the application's folders by the folder's
// name, so that a replay from another copy of the game, or with another data folder, reads alike.
std::string SessionUrl(const std::string& url);

CURLM* Multi(void* m) {
    return static_cast<CURLM*>(m);
}

// The authorities every TLS peer is checked against when VELL_CA_FILE names a PEM file: the
// system's bundle and that file's, read once. Empty when the variable is unset (libcurl's own
// defaults apply) or its file cannot be used (said once in the log).
const std::string& TrustedAuthorities(CURL* probe) {
    static const std::string pem = [probe] {
        const char* extra = std::getenv("VELL_CA_FILE");
        if (extra == nullptr || *extra == '\0') return std::string();
        auto slurp = [](const char* path, std::string& out) {
            FILE* f = std::fopen(path, "rb");
            if (!f) return false;
            char buf[65536];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
            const bool ok = !std::ferror(f);
            std::fclose(f);
            return ok;
        };
        std::string added;
        if (!slurp(extra, added)) {
            Log::Error(std::string("VELL_CA_FILE: cannot read ") + extra + ": " + std::strerror(errno) +
                       "; only the system's authorities are trusted");
            return std::string();
        }
        if (added.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            Log::Error(std::string("VELL_CA_FILE: ") + extra +
                       " holds no PEM certificate; only the system's authorities are trusted");
            return std::string();
        }
        std::string all;
        char* system = nullptr;
        if (probe && Curl().easy_getinfo(probe, CURLINFO_CAINFO, &system) == CURLE_OK && system) slurp(system, all);
        all += "\n";
        all += added;
        return all;
    }();
    return pem;
}

std::string SessionUrl(const std::string& url) {
    if (!StartsWithNoCase(url, "file:")) return url;
    const std::pair<const std::string*, const char*> folders[] = {
        {&Application::streamingAssetsPath(), "file://<StreamingAssets>"},
        {&Application::persistentDataPath(), "file://<data>"},
        {&Application::temporaryCachePath(), "file://<cache>"},
        {&Application::dataPath(), "file://<app>"},
    };
    for (const auto& [path, name] : folders) {
        if (path->empty()) continue;
        const std::string prefix = FileUrlFromPath(*path);
        if (url.compare(0, prefix.size(), prefix) == 0 && (url.size() == prefix.size() || url[prefix.size()] == '/'))
            return name + url.substr(prefix.size());
    }
    return url;
}

}  // namespace

const char* WebResultName(WebResult result) {
    switch (result) {
        case WebResult::InProgress:
            return "InProgress";
        case WebResult::Success:
            return "Success";
        case WebResult::ConnectionError:
            return "ConnectionError";
        case WebResult::ProtocolError:
            return "ProtocolError";
        case WebResult::DataProcessingError:
            return "DataProcessingError";
    }
    return "Unknown";
}

// One transfer on the client's multi handle. Owned by a WebRequest or a FetchHandle;
// destroying it takes it off the multi handle at once.
class WebTransfer {
public:
    enum class State { Idle, Running, Refused, Finished };

    explicit WebTransfer(std::string url) : url_(std::move(url)) {
        fileUrl_ = StartsWithNoCase(url_, "file:");
        if (!url_.empty() && url_[0] == '/') {
            localPath_ = url_;
            url_ = FileUrlFromPath(url_);
            fileUrl_ = true;
        } else if (fileUrl_) {
            localPath_ = Unescape(FileUrlPath(url_));
        }
    }
    ~WebTransfer() {
        if (state_ == State::Running || state_ == State::Refused) WebClient::Get().Remove(this);
        Release();
    }
    WebTransfer(const WebTransfer&) = delete;
    WebTransfer& operator=(const WebTransfer&) = delete;

    // Request side, set before Start.
    bool post = false;
    std::string postBody;
    std::vector<std::string> headerLines;  // "Name: value"
    size_t maxBody = WebRequest::kDefaultMaxBody;
    std::chrono::milliseconds connectLimit{0}, totalLimit{0};  // 0: the client's defaults
    // Called once when the transfer ends; the transfer may be destroyed inside it only
    // after the callee has read what it needs.
    std::function<void(WebTransfer&)> onDone;

    // Streamed bodies (WebClient::FetchTo): chunks go to the sink instead of `body`.
    WebClient::Sink sink;

    // Outcome, valid in onDone.
    WebResult result = WebResult::InProgress;
    std::string error;
    long responseCode = 0;
    std::vector<uint8_t> body;

    State state() const { return state_; }
    const std::string& url() const { return url_; }

    void Start() {
        if (state_ != State::Idle) return;
        errorBuffer_[0] = '\0';
        easy_ = Curl().easy_init();
        if (easy_) Configure();
        WebClient::Get().Start(this);
    }

private:
    friend class WebClient;

    void Configure() {
        Curl().easy_setopt(easy_, CURLOPT_URL, url_.c_str());
        Curl().easy_setopt(easy_, CURLOPT_PRIVATE, this);
        Curl().easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
        Curl().easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        // Cancelling during a name lookup would otherwise join the resolver thread and
        // hold the main thread until the lookup ends; this way the thread is left to
        // finish and free itself.
        Curl().easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
        Curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https,file");
        Curl().easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        Curl().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        Curl().easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
        if (connectLimit.count() > 0)
            Curl().easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit.count()));
        else
            Curl().easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        if (totalLimit.count() > 0) {
            // One deadline for the whole transfer stands in for the floor.
            Curl().easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(totalLimit.count()));
        } else {
            Curl().easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, gLowSpeedBytes);
            Curl().easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, gLowSpeedSeconds);
        }
        // Refuses an announced length past the cap before any byte; OnBody catches the rest.
        Curl().easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBody));
        Curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &WebTransfer::OnBody);
        Curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        Curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &WebTransfer::OnHeader);
        Curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        if (const std::string& authorities = TrustedAuthorities(easy_); !authorities.empty()) {
            curl_blob blob{const_cast<char*>(authorities.data()), authorities.size(), CURL_BLOB_NOCOPY};
            Curl().easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (sink.write && sink.resumeFrom > 0) {
            // The offsets of a resumed body are the file's own bytes: no content encoding.
            const std::string range = std::to_string(sink.resumeFrom) + "-";  // libcurl adds "bytes="
            Curl().easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
        } else {
            Curl().easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
        }
        if (post) {
            Curl().easy_setopt(easy_, CURLOPT_POST, 1L);
            Curl().easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
            Curl().easy_setopt(easy_, CURLOPT_POSTFIELDS, postBody.data());
            // Servers that never answer "100 Continue" would stall large bodies.
            headers_ = Curl().slist_append(headers_, "Expect:");
        }
        for (auto& line : headerLines) headers_ = Curl().slist_append(headers_, line.c_str());
        if (headers_) Curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<WebTransfer*>(self);
        size_t n = size * count;
        if (t->sink.write) return t->OnStreamedBody(reinterpret_cast<const uint8_t*>(data), n) ? n : 0;
        if (n > t->maxBody - t->body.size()) {
            t->tooLarge_ = true;
            return 0;  // libcurl aborts the transfer
        }
        t->body.insert(t->body.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
        return n;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<WebTransfer*>(self);
        size_t n = size * count;
        // The last status line seen is the final response's (after redirects and 1xx).
        if (n > 5 && std::memcmp(data, "HTTP/", 5) == 0) {
            t->statusLine_ = TrimRight(std::string(data, n));
            t->rangeStart_ = -1;
        }
        const std::string line(data, n);
        if (StartsWithNoCase(line, "content-range:")) {
            // "Content-Range: bytes 100-199/200": where the part starts.
            const size_t digits = line.find_first_of("0123456789");
            if (digits != std::string::npos && line.find("bytes") < digits)
                t->rangeStart_ = std::strtoll(line.c_str() + digits, nullptr, 10);
        }
        return n;
    }

    // A streamed chunk: placed where the response says it belongs, or refused.
    bool OnStreamedBody(const uint8_t* data, size_t n) {
        if (streamed_ == 0 && !streamStarted_) {
            streamStarted_ = true;
            long code = 0;
            Curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 400 || fileUrl_) {
                discard_ = code >= 400;  // an error page is not the file
                offset_ = 0;
            } else if (code == 206) {
                if (rangeStart_ != static_cast<long long>(sink.resumeFrom)) {
                    streamError_ = "the server sent a part from " + std::to_string(rangeStart_) + ", not from " +
                                   std::to_string(sink.resumeFrom);
                    return false;
                }
                offset_ = sink.resumeFrom;
            } else {
                offset_ = 0;  // the whole file after all
            }
        }
        if (discard_) return true;
        if (n > maxBody || offset_ + streamed_ > maxBody - n) {
            tooLarge_ = true;
            return false;
        }
        if (!sink.write(offset_ + streamed_, data, n)) {
            streamError_ = "the body could not be stored";
            return false;
        }
        if (const auto* keep = WebClient::Get().keep_) (*keep)(EncodeChunk(seq_, offset_ + streamed_, data, n));
        streamed_ += n;
        return true;
    }

    // Reads the outcome from the easy handle, then frees it.
    void Conclude(CURLcode code) {
        if (easy_) Curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &responseCode);
        if (code == CURLE_OK) {
            struct stat st;
            if (fileUrl_ && stat(localPath_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // libcurl reads a directory as an empty file.
                result = WebResult::ConnectionError;
                error = std::string(Curl().easy_strerror(CURLE_FILE_COULDNT_READ_FILE)) + ": " + localPath_ +
                        " is a directory";
                responseCode = 0;
                body.clear();
            } else if (fileUrl_) {
                result = WebResult::Success;
                responseCode = 200;
            } else if (responseCode >= 400) {
                result = WebResult::ProtocolError;
                error = statusLine_.empty() ? "HTTP " + std::to_string(responseCode) : statusLine_;
            } else {
                result = WebResult::Success;
            }
        } else {
            result =
                code == CURLE_WRITE_ERROR || code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_OUT_OF_MEMORY ||
                        code == CURLE_FILESIZE_EXCEEDED
                    ? WebResult::DataProcessingError
                    : WebResult::ConnectionError;
            body.clear();  // a cut-off body must not pass for the real one
            error = Curl().easy_strerror(code);
            std::string detail = errorBuffer_;
            if (tooLarge_ || code == CURLE_FILESIZE_EXCEEDED)
                detail = "the body is larger than " + std::to_string(maxBody) + " bytes";
            else if (!streamError_.empty())
                detail = streamError_;
            if (fileUrl_) {
                // libcurl names the file by its escaped URL path.
                std::string escaped = FileUrlPath(url_);
                if (size_t at = detail.find(escaped); at != std::string::npos && escaped != localPath_)
                    detail.replace(at, escaped.size(), localPath_);
                responseCode = 0;
            }
            if (!detail.empty() && detail != error) error += ": " + detail;
        }
        Release();
    }

    void Release() {
        if (easy_) Curl().easy_cleanup(easy_);
        easy_ = nullptr;
        if (headers_) Curl().slist_free_all(headers_);
        headers_ = nullptr;
    }

    std::string url_;
    std::string localPath_;  // file reads: the path as the file system knows it
    bool fileUrl_ = false;
    State state_ = State::Idle;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string statusLine_;
    bool tooLarge_ = false;
    // Streamed bodies: where this response's bytes start in the file, how many came.
    long long rangeStart_ = -1;
    bool streamStarted_ = false;
    bool discard_ = false;
    uint64_t offset_ = 0;
    uint64_t streamed_ = 0;
    std::string streamError_;
    char errorBuffer_[CURL_ERROR_SIZE];
    uint64_t seq_ = 0;  // its place among the transfers started under a session, from 1
};

namespace {

// What a session keeps of a transfer: its place, then 'C' with a streamed chunk's offset and
// bytes, or 'D' with its outcome.
std::string EncodeChunk(uint64_t seq, uint64_t offset, const uint8_t* data, size_t n) {
    std::string out;
    PutVarint(out, seq);
    out.push_back('C');
    PutVarint(out, offset);
    PutBytes(out, std::string_view(reinterpret_cast<const char*>(data), n));
    return out;
}

std::string EncodeOutcome(uint64_t seq, const WebTransfer& t) {
    std::string out;
    PutVarint(out, seq);
    out.push_back('D');
    out.push_back(static_cast<char>(t.result));
    PutVarint(out, static_cast<uint64_t>(std::max(0L, t.responseCode)));
    PutBytes(out, t.error);
    PutBytes(out, std::string_view(reinterpret_cast<const char*>(t.body.data()), t.body.size()));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// WebRequest

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_shared<WebRequest>(Token{}, "GET", std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
    auto r = std::make_shared<WebRequest>(Token{}, "POST", std::move(url));
    r->postBody_ = std::move(body);
    if (!contentType.empty()) r->SetRequestHeader("Content-Type", contentType);
    return r;
}

WebRequest::WebRequest(Token, std::string method, std::string url)
    : method_(std::move(method)), url_(std::move(url)) {}

WebRequest::~WebRequest() = default;

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    if (transfer_) {
        Log::Warning("WebRequest: header " + name + " set after Send is ignored");
        return;
    }
    if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
        Log::Error("WebRequest: invalid request header refused: " + name);
        return;
    }
    for (auto& h : headers_)
        if (EqualNoCase(h.first, name)) {
            h.second = value;
            return;
        }
    headers_.emplace_back(name, value);
}

Signal::Awaiter WebRequest::Send() {
    if (!transfer_) {
        transfer_ = std::make_unique<WebTransfer>(url_);
        transfer_->post = method_ == "POST";
        transfer_->postBody = std::move(postBody_);
        transfer_->maxBody = maxBody_;
        transfer_->connectLimit = connectLimit_;
        transfer_->totalLimit = totalLimit_;
        for (auto& [name, value] : headers_)
            // "Name;" is libcurl's way of sending a header with an empty value.
            transfer_->headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
        transfer_->onDone = [this](WebTransfer& t) {
            result_ = t.result;
            error_ = std::move(t.error);
            responseCode_ = t.responseCode;
            body_ = std::move(t.body);
            done_.Set();
        };
        transfer_->Start();
    }
    return done_.operator co_await();
}

// ---------------------------------------------------------------------------------------
// FetchHandle

FetchHandle::FetchHandle() = default;
FetchHandle::FetchHandle(std::unique_ptr<WebTransfer> transfer) : transfer_(std::move(transfer)) {}
FetchHandle::FetchHandle(FetchHandle&&) noexcept = default;
FetchHandle& FetchHandle::operator=(FetchHandle&&) noexcept = default;
FetchHandle::~FetchHandle() = default;

void FetchHandle::Cancel() {
    transfer_.reset();
}

bool FetchHandle::Active() const {
    return transfer_ && (transfer_->state() == WebTransfer::State::Running ||
                         transfer_->state() == WebTransfer::State::Refused);
}

// ---------------------------------------------------------------------------------------
// WebClient

WebClient& WebClient::Get() {
    static WebClient* client = new WebClient();
    return *client;
}

WebClient::WebClient() {
    Curl().global_init(CURL_GLOBAL_DEFAULT);
    CURLM* m = Curl().multi_init();
    Curl().multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    Curl().multi_setopt(m, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    multi_ = m;
}

void WebClient::SetLowSpeedFloor(long bytesPerSecond, long seconds) {
    gLowSpeedBytes = bytesPerSecond;
    gLowSpeedSeconds = seconds;
}

FetchHandle WebClient::Fetch(std::string url, size_t maxBytes, std::function<void(FetchResult&)> onDone) {
    auto t = std::make_unique<WebTransfer>(std::move(url));
    t->maxBody = maxBytes;
    t->onDone = [cb = std::move(onDone)](WebTransfer& done) {
        FetchResult r;
        r.ok = done.result == WebResult::Success;
        r.body = std::move(done.body);
        r.error = std::move(done.error);
        r.responseCode = done.responseCode;
        // The callback may release the handle, and with it `t`.
        if (cb) cb(r);
    };
    t->Start();
    return FetchHandle(std::move(t));
}

FetchHandle WebClient::FetchTo(std::string url, size_t maxBytes, Sink sink,
                               std::function<void(FetchResult&)> onDone) {
    auto t = std::make_unique<WebTransfer>(std::move(url));
    t->maxBody = maxBytes;
    t->sink = std::move(sink);
    t->onDone = [cb = std::move(onDone)](WebTransfer& done) {
        FetchResult r;
        r.ok = done.result == WebResult::Success;
        r.error = std::move(done.error);
        r.responseCode = done.responseCode;
        if (cb) cb(r);
    };
    t->Start();
    return FetchHandle(std::move(t));
}

void WebClient::HookLoop() {
    if (serviceToken_.use_count() == 1)
        Loop::Get().AddFrameStartService([this, token = serviceToken_] { Poll(); });
    if (idleToken_.use_count() == 1)
        Loop::Get().SetIdleWait([this, token = idleToken_](double seconds) { Wait(seconds); });
}

void WebClient::Start(WebTransfer* t) {
    HookLoop();
    ++active_;
    if (Session* s = Session::Active()) {
        t->seq_ = s->NextPlace(SessionChannel::WebPoll);
        bySeq_[t->seq_] = t;
        // Nothing leaves without a poll, and a replay's polls are the recording's.
        std::string target = (t->post ? "POST " : "GET ") + SessionUrl(t->url());
        if (t->sink.write && t->sink.resumeFrom > 0) target += " from byte " + std::to_string(t->sink.resumeFrom);
        s->Sends({SessionSend::Kind::Web, std::move(target), t->postBody});
    }
    CURLMcode mc = t->easy_ ? Curl().multi_add_handle(Multi(multi_), t->easy_) : CURLM_OUT_OF_MEMORY;
    if (mc == CURLM_OK) {
        t->state_ = WebTransfer::State::Running;
        return;
    }
    std::snprintf(t->errorBuffer_, sizeof t->errorBuffer_, "%s", Curl().multi_strerror(mc));
    t->state_ = WebTransfer::State::Refused;
    refused_.push_back(t);
}

void WebClient::Remove(WebTransfer* t) {
    if (t->seq_ != 0) bySeq_.erase(t->seq_);
    if (t->state_ == WebTransfer::State::Running) {
        Curl().multi_remove_handle(Multi(multi_), t->easy_);
    } else if (t->state_ == WebTransfer::State::Refused) {
        refused_.erase(std::remove(refused_.begin(), refused_.end(), t), refused_.end());
    } else {
        return;
    }
    t->state_ = WebTransfer::State::Finished;
    --active_;
}

void WebClient::Finish(WebTransfer* t, int code) {
    const uint64_t seq = t->seq_;
    Remove(t);
    t->Conclude(static_cast<CURLcode>(code));
    if (keep_) (*keep_)(EncodeOutcome(seq, *t));
    Deliver(t);
}

void WebClient::FinishServed(std::string_view arrival) {
    uint64_t seq = 0;
    if (!GetVarint(arrival, seq) || arrival.empty()) return;
    const char kind = arrival.front();
    arrival.remove_prefix(1);
    const auto it = bySeq_.find(seq);
    if (it == bySeq_.end()) return;  // cancelled in this run
    WebTransfer* t = it->second;
    if (kind == 'C') {
        uint64_t offset = 0;
        std::string_view data;
        if (t->sink.write && GetVarint(arrival, offset) && GetBytes(arrival, data))
            t->sink.write(offset, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        return;
    }
    uint64_t code = 0;
    std::string_view error, body;
    if (kind != 'D' || arrival.empty()) return;
    const auto result = static_cast<uint8_t>(arrival.front());
    arrival.remove_prefix(1);
    if (result > static_cast<uint8_t>(WebResult::DataProcessingError) || !GetVarint(arrival, code) ||
        !GetBytes(arrival, error) || !GetBytes(arrival, body))
        return;
    Remove(t);
    t->Release();
    t->result = static_cast<WebResult>(result);
    t->responseCode = static_cast<long>(code);
    t->error = error;
    t->body.assign(body.begin(), body.end());
    Deliver(t);
}

void WebClient::Deliver(WebTransfer* t) {
    auto done = std::move(t->onDone);
    t->onDone = nullptr;
    try {
        if (done) done(*t);  // may destroy t
    } catch (...) {
        Log::Exception(std::current_exception(), "in a web request callback");
    }
}

void WebClient::Poll() {
    if (polling_) return;  // a completion callback that drives the loop itself
    polling_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{polling_};
    if (Session* s = Session::Active()) {
        s->Arrivals(
            SessionChannel::WebPoll,
            [&](const Session::Keep& keep) {
                keep_ = &keep;
                PollNow();
                keep_ = nullptr;
            },
            [&](std::string_view arrival) { FinishServed(arrival); });
        return;
    }
    PollNow();
}

void WebClient::PollNow() {
    // One at a time: a callback may cancel other transfers.
    while (!refused_.empty()) {
        WebTransfer* t = refused_.back();
        Finish(t, CURLE_FAILED_INIT);
    }
    if (active_ == 0) return;

    PerformAndFinish();
}

void WebClient::PerformAndFinish() {
    int running = 0;
    Curl().multi_perform(Multi(multi_), &running);
    int queued = 0;
    // Removing a handle also drops its queued message, so cancellations inside callbacks
    // cannot leave a message that names a freed transfer.
    while (CURLMsg* msg = Curl().multi_info_read(Multi(multi_), &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURLcode code = msg->data.result;
        void* p = nullptr;
        Curl().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &p);
        Finish(static_cast<WebTransfer*>(p), code);
    }
}

void WebClient::Wait(double seconds) {
    using Clock = std::chrono::steady_clock;
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (active_ == 0 || polling_) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    polling_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{polling_};
    if (Session* s = Session::Active()) {
        s->Arrivals(
            SessionChannel::WebIdle,
            [&](const Session::Keep& keep) {
                keep_ = &keep;
                WaitUntil(deadline);
                keep_ = nullptr;
            },
            [&](std::string_view arrival) { FinishServed(arrival); });
        return;
    }
    WaitUntil(deadline);
}

void WebClient::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    // Completions are finished here too (still on the main thread), so a transfer that ends
    // while the loop waits is not held back until the next frame.
    while (active_ > 0) {
        double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return;
        int ms = std::max(1, static_cast<int>(std::ceil(left * 1000)));
        Curl().multi_poll(Multi(multi_), nullptr, 0, ms, nullptr);
        PerformAndFinish();
    }
    std::this_thread::sleep_until(deadline);
}

}  // namespace engine
