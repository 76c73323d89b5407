#include "update/DownloadController.h"

#include <deque>
#include <utility>

#include "engine/Log.h"
#include "engine/Loop.h"

namespace vell {

namespace {

using DownNode = DownloadController::DownNode;

// Fetching waits while the file threads hold this many bytes not yet written: a link faster than
// the storage must not pile bodies up in memory.
constexpr size_t kMaxSaveBacklog = size_t(64) << 20;

struct FetchQueue {
    std::deque<std::weak_ptr<DownNode>> waiting;  // in the order the nodes started
    int inFlight = 0;
    // Held by the service given to the loop: a count of 1 means the loop dropped it (Loop::Reset).
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// Never destroyed: nodes may go during static destruction.
FetchQueue& Fetches() {
    static auto* queue = new FetchQueue();
    return *queue;
}

bool HasFolder(const std::string& savePath) {
    return savePath.find('/') != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Fetch window

void DownloadController::QueueFetch(const std::shared_ptr<DownNode>& node) {
    FetchQueue& q = Fetches();
    // Frame starts pump too: a node that went away mid-fetch frees its place without a pump.
    if (q.token.use_count() == 1)
        engine::Loop::Get().AddFrameStartService([token = q.token] { PumpFetches(); });
    q.waiting.push_back(node);
    PumpFetches();
}

void DownloadController::ReleaseFetch() {
    --Fetches().inFlight;
}

void DownloadController::PumpFetches() {
    FetchQueue& q = Fetches();
    while (q.inFlight < kMaxFetches && !q.waiting.empty() && FileSaver::Get().Backlog() < kMaxSaveBacklog) {
        std::shared_ptr<DownNode> node = q.waiting.front().lock();
        q.waiting.pop_front();
        if (!node || node->step_ != DownNode::Step::kWaiting) continue;
        ++q.inFlight;
        node->StartFetch();
    }
}

// ---------------------------------------------------------------------------------------
// DownNode

std::shared_ptr<DownloadController::DownNode> DownloadController::DownNode::Builder(std::string url,
                                                                                    std::string savePath) {
    return std::make_shared<DownNode>(Token{}, std::move(url), std::move(savePath));
}

DownloadController::DownNode::DownNode(Token, std::string url, std::string savePath)
    : url_(std::move(url)), savePath_(std::move(savePath)) {}

DownloadController::DownNode::~DownNode() {
    // The handle cancels the transfer; its place in the window is free from now on.
    if (step_ == Step::kFetching) ReleaseFetch();
}

void DownloadController::DownNode::Expect(ExpectedFile expected) {
    if (step_ == Step::kSaving || step_ == Step::kDone) return;
    expected_ = std::move(expected);
}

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
    if (!expected_.md5.empty() && HasFolder(savePath_)) {
        step_ = Step::kChecking;
        FileSaver::Get().CheckInPlace(savePath_, expected_,
                                      [weak = weak_from_this(), md5 = expected_.md5](bool inPlace) {
                                          auto node = weak.lock();
                                          if (!node) return;
                                          // Expected something else meanwhile: fetched after all.
                                          node->OnChecked(inPlace && md5 == node->expected_.md5);
                                      });
        return;
    }
    step_ = Step::kWaiting;
    QueueFetch(shared_from_this());
}

void DownloadController::DownNode::OnChecked(bool inPlace) {
    if (step_ != Step::kChecking) return;
    if (inPlace) {
        checkedMd5_ = expected_.md5;
        Finish(true, {});
        return;
    }
    step_ = Step::kWaiting;
    QueueFetch(shared_from_this());
}

void DownloadController::DownNode::StartFetch() {
    step_ = Step::kFetching;
    auto done = [this](engine::FetchResult& r) { OnFetched(r); };
    // The handle belongs to the node: a node that goes away takes its transfer with it.
    if (!expected_.md5.empty() && expected_.fileSize > 0 &&
        static_cast<uint64_t>(expected_.fileSize) >= kResumableBytes && HasFolder(savePath_)) {
        auto partial = std::make_unique<PartialFile>();
        std::string why;
        if (partial->Open(savePath_, expected_.md5, static_cast<uint64_t>(expected_.fileSize), why)) {
            engine::WebClient::Sink sink;
            sink.resumeFrom = partial->Held();
            sink.write = [file = partial.get()](uint64_t offset, const uint8_t* data, size_t n) {
                return file->Write(offset, data, n);
            };
            if (sink.resumeFrom > 0)
                engine::Log::Info("Load resumed: " + url_ + " from byte " + std::to_string(sink.resumeFrom));
            partial_ = std::move(partial);
            fetch_ = engine::WebClient::Get().FetchTo(url_, expected_.Cap(), std::move(sink), done);
            return;
        }
        engine::Log::Warning("Load: " + why + "; fetched whole instead");  // and kept in memory
    }
    fetch_ = engine::WebClient::Get().Fetch(url_, expected_.Cap(), done);
}

void DownloadController::DownNode::OnFetched(engine::FetchResult& result) {
    ReleaseFetch();
    step_ = Step::kSaving;
    if (!result.ok) {
        partial_.reset();  // what arrived stays on disk for the next try
        Finish(false, "WebException: " + result.error + " (fetching " + url_ + ")");
    } else if (!HasFolder(savePath_)) {
        Finish(false, "IOException: the save path names no folder: " + savePath_);
    } else if (partial_) {
        std::optional<std::vector<uint8_t>> body = partial_->Take();
        if (!body) {
            partial_->Remove();
            partial_.reset();
            Finish(false, "InvalidDataException: " + url_ + " ended before its " +
                              std::to_string(expected_.fileSize) + " bytes");
        } else {
            Save(std::move(*body));
        }
    } else {
        Save(std::move(result.body));
    }
    PumpFetches();
}

void DownloadController::DownNode::Save(std::vector<uint8_t> body) {
    // Only a weak reference travels to the file threads: the node is only ever owned on the
    // main thread.
    FileSaver::Get().Save(url_, savePath_, std::move(body), expected_,
                          [weak = weak_from_this(), md5 = expected_.md5](const std::string& failure) {
                              auto node = weak.lock();
                              if (!node) return;
                              if (failure.empty()) node->checkedMd5_ = md5;
                              // In place, or wrong: either way the partial file has served.
                              if (node->partial_) node->partial_->Remove();
                              node->partial_.reset();
                              node->Finish(failure.empty(), failure);
                          });
}

void DownloadController::DownNode::Finish(bool ok, const std::string& failure) {
    if (!ok) engine::Log::Info("Load Fail: " + failure);
    fetch_ = engine::FetchHandle();
    suc_ = ok;
    isPlaying_ = false;
    isDone_ = true;
    step_ = Step::kDone;
    if (auto hook = std::move(finishHook_)) hook();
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
                                                                        const std::string& path,
                                                                        ExpectedFile expected,
                                                                        std::function<void()> onFinish) {
    DownloadController& c = Ensure();
    auto& slot = c.dic[url];
    if (!slot || slot->IsDone() || slot->SavePath() != path) slot = DownNode::Builder(url, path);
    slot->Expect(std::move(expected));
    slot->OnFinish(std::move(onFinish));
    slot->Download();  // starts a node that was built and never started; a running one is left alone
    return slot;
}

}  // namespace vell
