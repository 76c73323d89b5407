#include "update/DownloadController.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/Loop.h"
#include "util/FileIO.h"

namespace vell {

namespace fs = std::filesystem;

namespace {

// Writes run on a few threads; flushes on one (see FileWriter).
constexpr int kFileThreads = 8;

// Writes `body` to savePath + ".tmp" (its folder created when missing) and starts its write-out;
// the flush is left to the flushing rounds.
WriteResult WriteTemporary(StagedFile& staged, const std::vector<uint8_t>& body) {
    const fs::path dir = staged.Target().parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        // Another file thread may have made it meanwhile.
        if (ec && !fs::is_directory(dir))
            return WriteResult{false, "cannot create the folder " + dir.string() + ": " + ec.message()};
    }
    return staged.Write(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                        StagedFile::WriteMode::kFlushLater);
}

std::string Failure(const WriteResult& w) {
    return w ? std::string() : "IOException: " + w.error;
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
            StagedFile staged(savePath, StagedFile::TempName::kFixed);
            std::string failure = Failure(WriteTemporary(staged, body));
            std::vector<uint8_t>().swap(body);
            std::lock_guard lock(mutex_);
            if (!failure.empty()) {
                done_.push_back(Outcome{std::move(then), std::move(failure)});
                return;
            }
            written_.push_back(Written{std::move(staged), std::move(then)});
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
        StagedFile staged;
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
            std::map<fs::path, std::string> folders;  // folder -> failure text
            for (auto& w : renamed) folders.emplace(w.staged.Target().parent_path(), std::string());
            for (auto& [dir, failure] : folders) failure = Failure(FlushFolder(dir));
            for (auto& w : renamed)
                outcomes.push_back(Outcome{std::move(w.then), folders[w.staged.Target().parent_path()]});
            renamed.clear();
            // This round's files: all flushed first (the first flush commits them all; a rename between
            // two flushes would start a commit of its own), then moved into place (rename replaces the
            // target in one step).
            std::vector<std::string> failures(batch.size());
            for (size_t i = 0; i < batch.size(); ++i) failures[i] = Failure(batch[i].staged.Flush());
            for (size_t i = 0; i < batch.size(); ++i) {
                Written& w = batch[i];
                std::string& failure = failures[i];
                if (failure.empty()) failure = Failure(w.staged.MoveIntoPlace());
                if (failure.empty())
                    renamed.push_back(std::move(w));
                else
                    outcomes.push_back(Outcome{std::move(w.then), std::move(failure)});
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
    if (!ok) engine::Log::Info("Load Fail: " + failure);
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
