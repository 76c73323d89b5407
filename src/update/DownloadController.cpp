#include "update/DownloadController.h"

#include <fcntl.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/Loop.h"

namespace vell {

namespace fs = std::filesystem;

namespace {

// Writes run on a few threads; flushes on one (see FileWriter).
constexpr int kFileThreads = 8;

std::string SystemError(int err) {
    return std::strerror(err);
}

void RemoveQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Writes `body` to savePath + ".tmp" (its folder created when missing). Returns the failure text,
// empty on success; a failure leaves no temporary file.
std::string WriteTemporary(const std::string& savePath, const std::vector<uint8_t>& body) {
    const std::string tmp = savePath + ".tmp";
    const size_t slash = tmp.rfind('/');
    if (slash == std::string::npos) return "IOException: the save path names no folder: " + savePath;
    const std::string dir = tmp.substr(0, slash + 1);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        // Another file thread may have made it meanwhile.
        if (ec && !fs::is_directory(dir))
            return "IOException: cannot create the folder " + dir + ": " + ec.message();
    }
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "IOException: cannot create " + tmp + ": " + SystemError(errno);
    const uint8_t* p = body.data();
    size_t left = body.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string why = "IOException: cannot write " + tmp + ": " + SystemError(n < 0 ? errno : EIO);
            ::close(fd);
            RemoveQuietly(tmp);
            return why;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Starts the write-out now; the flush that follows then finds little left to write.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0) {
        std::string why = "IOException: cannot close " + tmp + ": " + SystemError(errno);
        RemoveQuietly(tmp);
        return why;
    }
    return {};
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

// The file threads and the outcomes they hand back to the main thread.
//
// A temporary file is renamed over its target only once its bytes are on storage, and a file is
// reported only once its rename is lasting too. Flushing each file on its own, one after the other,
// costs a journal commit per file, which for thousands of small files takes far longer than fetching
// them. So the writes start their write-out at once, and one thread flushes in rounds: each round
// flushes the files written since the last one (the first flush commits them all, the others find
// little left to do), renames them, and flushes the folders of the previous round's renames; those
// files are then reported.
class FileWriter {
public:
    static FileWriter& Get() {
        static FileWriter w;
        return w;
    }

    // `then` runs on the main thread with the failure text (empty on success).
    using Then = std::function<void(const std::string& failure)>;
    void Save(std::string savePath, std::vector<uint8_t> body, Then then) {
        HookLoop();
        asio::post(pool_, [this, savePath = std::move(savePath), body = std::move(body),
                           then = std::move(then)]() mutable {
            std::string failure = WriteTemporary(savePath, body);
            std::vector<uint8_t>().swap(body);
            std::lock_guard lock(mutex_);
            if (!failure.empty()) {
                done_.push_back(Outcome{std::move(then), std::move(failure)});
                return;
            }
            written_.push_back(Written{std::move(savePath), std::move(then)});
            if (!flushing_) {
                flushing_ = true;
                asio::post(pool_, [this] { FlushRounds(); });
            }
        });
    }

    // Main thread, at the start of every frame.
    void Deliver() {
        std::vector<Outcome> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(done_);
        }
        for (auto& o : batch) o.then(o.failure);
    }

private:
    struct Written {
        std::string savePath;
        Then then;
    };
    struct Outcome {
        Then then;
        std::string failure;
    };

    FileWriter() = default;

    void HookLoop() {
        // A count of 1 means the loop dropped the service (Loop::Reset): give it again.
        if (token_.use_count() == 1)
            engine::Loop::Get().AddFrameStartService([this, token = token_] { Deliver(); });
    }

    void FlushRounds() {
        std::vector<Written> renamed;  // in place, waiting for their folders to be flushed
        for (;;) {
            std::vector<Written> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(written_);
                if (batch.empty() && renamed.empty()) {
                    flushing_ = false;
                    return;
                }
            }
            std::vector<Outcome> outcomes;
            // The previous round's renames.
            std::map<std::string, std::string> folders;  // folder -> failure text
            for (auto& w : renamed) folders.emplace(FolderOf(w.savePath), std::string());
            for (auto& [dir, failure] : folders) {
                int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dfd < 0 || ::fsync(dfd) != 0)
                    failure = "IOException: cannot flush the folder " + dir + ": " + SystemError(errno);
                if (dfd >= 0) ::close(dfd);
            }
            for (auto& w : renamed)
                outcomes.push_back(Outcome{std::move(w.then), folders[FolderOf(w.savePath)]});
            renamed.clear();
            // This round's files: all flushed first (the first flush commits them all; a rename between
            // two flushes would start a commit of its own), then moved into place (rename replaces the
            // target in one step).
            std::vector<std::string> failures(batch.size());
            for (size_t i = 0; i < batch.size(); ++i) {
                const std::string tmp = batch[i].savePath + ".tmp";
                int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::fsync(fd) != 0)
                    failures[i] = "IOException: cannot flush " + tmp + ": " + SystemError(errno);
                if (fd >= 0) ::close(fd);
            }
            for (size_t i = 0; i < batch.size(); ++i) {
                Written& w = batch[i];
                const std::string tmp = w.savePath + ".tmp";
                std::string& failure = failures[i];
                if (failure.empty() && ::rename(tmp.c_str(), w.savePath.c_str()) != 0)
                    failure =
                        "IOException: cannot move " + tmp + " to " + w.savePath + ": " + SystemError(errno);
                if (failure.empty()) {
                    renamed.push_back(std::move(w));
                } else {
                    RemoveQuietly(tmp);
                    outcomes.push_back(Outcome{std::move(w.then), std::move(failure)});
                }
            }
            std::lock_guard lock(mutex_);
            for (auto& o : outcomes) done_.push_back(std::move(o));
        }
    }

    std::mutex mutex_;
    std::vector<Written> written_;
    bool flushing_ = false;
    std::vector<Outcome> done_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    asio::thread_pool pool_{kFileThreads};  // last: stopped and joined before the rest goes
};

}  // namespace

// ---------------------------------------------------------------------------------------
// DownNode

std::shared_ptr<DownloadController::DownNode> DownloadController::DownNode::Builder(std::string url,
                                                                                    std::string savePath) {
    return std::make_shared<DownNode>(Token{}, std::move(url), std::move(savePath));
}

DownloadController::DownNode::DownNode(Token, std::string url, std::string savePath)
    : url_(std::move(url)), savePath_(std::move(savePath)) {}

void DownloadController::DownNode::Download(const Call& call) {
    if (isPlaying_ || isDone_) {
        if (call) {
            Call keep = call;  // the callback may replace whatever held it
            keep(State());
        }
        return;
    }
    isPlaying_ = true;
    isDone_ = false;
    suc_ = false;
    // The handle belongs to the node: a node that goes away takes its transfer with it.
    fetch_ = engine::WebClient::Get().Fetch(url_, maxBytes_, [this](const engine::FetchResult& r) { OnFetched(r); });
}

void DownloadController::DownNode::OnFetched(const engine::FetchResult& result) {
    if (!result.ok) {
        Finish(false, "WebException: " + result.error + " (fetching " + url_ + ")");
        return;
    }
    if (savePath_.find('/') == std::string::npos) {
        Finish(false, "IOException: the save path names no folder: " + savePath_);
        return;
    }
    // Only a weak reference travels to the file thread: the node is only ever owned on the main thread.
    FileWriter::Get().Save(savePath_, result.body, [weak = weak_from_this()](const std::string& failure) {
        if (auto node = weak.lock()) node->Finish(failure.empty(), failure);
    });
}

void DownloadController::DownNode::Finish(bool ok, const std::string& failure) {
    if (!ok) engine::Log::Error("Load Fail: " + failure);
    fetch_ = engine::FetchHandle();
    suc_ = ok;
    isPlaying_ = false;
    isDone_ = true;
    ++finished_;
}

std::string DownloadController::DownNode::State() const {
    if (!isPlaying_ && !isDone_) return "Download has not started yet";
    if (isPlaying_ && !isDone_) return "Downloading...";
    if (!isPlaying_ && isDone_) return "Download is Done";
    return "Error State";
}

// ---------------------------------------------------------------------------------------
// DownloadController

DownloadController& DownloadController::Ensure() {
    if (DownloadController* c = __instance__.Get()) return *c;
    engine::GameObject* obj = engine::GameObject::Create("DownloadManager");
    auto* c = obj->AddComponent<DownloadController>();
    __instance__ = c;
    engine::GameObject::DontDestroyOnLoad(obj);
    return *c;
}

std::shared_ptr<DownloadController::DownNode> DownloadController::Builder(const std::string& url,
                                                                          const std::string& path, bool run) {
    DownloadController& c = Ensure();
    if (c.dic.count(url) != 0) return nullptr;
    auto node = DownNode::Builder(url, path);
    if (run) node->Download();
    c.dic.emplace(url, node);
    return node;
}

std::shared_ptr<DownloadController::DownNode> DownloadController::GetDownNode(const std::string& url) {
    DownloadController& c = Ensure();
    auto it = c.dic.find(url);
    return it == c.dic.end() ? nullptr : it->second;
}

std::shared_ptr<DownloadController::DownNode> DownloadController::Renew(const std::string& url,
                                                                        const std::string& path) {
    DownloadController& c = Ensure();
    auto& slot = c.dic[url];
    if (slot && !slot->IsDone() && slot->SavePath() == path) {
        slot->Download();  // starts a node that was built and never started; a running one is left alone
        return slot;
    }
    slot = DownNode::Builder(url, path);
    slot->Download();
    return slot;
}

}  // namespace vell
