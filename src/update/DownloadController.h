#pragma once

// Single-file downloads: one DownNode per address, kept for the whole run in the registry of the
// persistent "DownloadManager" object.
//
// A node fetches the whole body through the engine's web client, then the file threads of
// FileSaver write it to SavePath + ".tmp", flush it to storage and rename it over SavePath. At most
// kMaxFetches bodies are fetched at a time; further started nodes wait their turn, in the order
// they started. The outcome comes back to the main thread at the start of a frame: the flags only
// ever change on the main thread, between frames. Nothing is retried.
//
// The update pipeline also tells a node what the manifest says of its file (ExpectedFile): the body
// is then capped at the file's size and checked before it replaces anything, and a file that is
// already in place with that digest is not fetched at all. A file of kResumableBytes or more with
// a digest comes into a partial file beside its target (PartialFile), so an interrupted transfer
// is resumed with a Range request by the next node for it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/GameObject.h"
#include "engine/Web.h"
#include "update/FileSaver.h"
#include "update/PartialFile.h"

namespace vell {

class DownloadController : public engine::Behaviour {
public:
    class DownNode : public std::enable_shared_from_this<DownNode> {
        struct Token {};

    public:
        using Call = std::function<void(const std::string& state)>;

        // A new node in the not-started state; not registered.
        static std::shared_ptr<DownNode> Builder(std::string url, std::string savePath);

        DownNode(Token, std::string url, std::string savePath);
        ~DownNode();
        DownNode(const DownNode&) = delete;
        DownNode& operator=(const DownNode&) = delete;

        // Starts the transfer. A node runs at most once: on a running or finished node this only
        // calls `call` with State(). `call` is never called when the node starts or finishes.
        void Download(const Call& call = {});
        // "Download has not started yet", "Downloading...", "Download is Done" or "Error State".
        std::string State() const;

        const std::string& Url() const { return url_; }
        const std::string& SavePath() const { return savePath_; }
        bool IsPlaying() const { return isPlaying_; }
        bool IsDone() const { return isDone_; }
        bool Suc() const { return suc_; }

        // Host side. What the manifest says of the file; it applies unless the body (or the file
        // in place) was already checked. The size caps only a transfer that has not started.
        void Expect(ExpectedFile expected);
        // The digest the file was checked against before it was put (or found) in place; empty
        // when it was not checked.
        const std::string& CheckedMd5() const { return checkedMd5_; }
        // Host side: `hook` runs on the main thread when the node finishes (replacing an earlier one).
        void OnFinish(std::function<void()> hook) { finishHook_ = std::move(hook); }

    private:
        friend class DownloadController;
        enum class Step { kNotStarted, kChecking, kWaiting, kFetching, kSaving, kDone };

        void OnChecked(bool inPlace);
        void StartFetch();
        void OnFetched(engine::FetchResult& result);
        void Save(std::vector<uint8_t> body);
        void Finish(bool ok, const std::string& failure);

        std::string url_;
        std::string savePath_;
        bool isPlaying_ = false;
        bool isDone_ = false;
        bool suc_ = false;
        Step step_ = Step::kNotStarted;
        ExpectedFile expected_;
        std::string checkedMd5_;
        std::function<void()> finishHook_;
        engine::FetchHandle fetch_;
        std::unique_ptr<PartialFile> partial_;  // large files: the bytes come here as they arrive
    };

    // Files this large (with a digest to check) are kept as partial files while they arrive.
    static constexpr uint64_t kResumableBytes = uint64_t(8) << 20;

    // Bodies fetched at a time: twice the web client's connections per host, so a connection that
    // finishes finds its next request waiting.
    static constexpr int kMaxFetches = 16;

    // The live controller, or none.
    static inline engine::Ref<DownloadController> __instance__;
    // Every node built in this run, by exact address; entries are never removed.
    std::unordered_map<std::string, std::shared_ptr<DownNode>> dic;

    // None when the registry already holds `url`; otherwise a registered node, started when `run`.
    static std::shared_ptr<DownNode> Builder(const std::string& url, const std::string& path, bool run);
    // The registry's node for `url`, or none.
    static std::shared_ptr<DownNode> GetDownNode(const std::string& url);

    // The update pipeline's way in: a running node for `url` that saves at `path`, expecting
    // `expected`, with `onFinish` as its finish hook. A registered node of that address that is
    // running, or not yet started, with the same save path is adopted (and started); any other
    // (finished, or saving elsewhere) is replaced in the registry by a new node, so a later pass of
    // the same run can fetch again what failed or changed.
    static std::shared_ptr<DownNode> Renew(const std::string& url, const std::string& path, ExpectedFile expected,
                                           std::function<void()> onFinish);

    // The live controller, created on first use on a persistent object "DownloadManager".
    static DownloadController& Ensure();

private:
    // The fetch window: started nodes wait in order until fewer than kMaxFetches bodies are being
    // fetched and the file threads have caught up with the bodies handed to them.
    static void QueueFetch(const std::shared_ptr<DownNode>& node);
    static void ReleaseFetch();
    static void PumpFetches();
};

}  // namespace vell
