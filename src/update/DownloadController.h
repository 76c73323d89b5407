#pragma once

// Single-file downloads: one DownNode per address, kept for the whole run in the registry of the
// persistent "DownloadManager" object.
//
// A node fetches the whole body through the engine's web client, then a small pool of file
// threads writes it to SavePath + ".tmp", flushes it to storage and renames it over SavePath, so a
// reader (or a later run after a crash) sees the old file or the new one, never a part. The
// outcome comes back to the main thread at the start of a frame: the flags only ever change on the
// main thread, between frames. Nothing is retried.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/GameObject.h"
#include "engine/Web.h"

namespace vell {

class DownloadController : public engine::Behaviour {
public:
    class DownNode : public std::enable_shared_from_this<DownNode> {
        struct Token {};

    public:
        using Call = std::function<void(const std::string& state)>;
        // The largest body a node accepts when nobody told it the file's size.
        static constexpr size_t kMaxBodyBytes = size_t(1) << 30;

        // A new node in the not-started state; not registered.
        static std::shared_ptr<DownNode> Builder(std::string url, std::string savePath);

        DownNode(Token, std::string url, std::string savePath);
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

    private:
        friend class DownloadController;
        void OnFetched(const engine::FetchResult& result);
        void Finish(bool ok, const std::string& failure);

        std::string url_;
        std::string savePath_;
        bool isPlaying_ = false;
        bool isDone_ = false;
        bool suc_ = false;
        size_t maxBytes_ = kMaxBodyBytes;
        engine::FetchHandle fetch_;
    };

    // The live controller, or none.
    static inline engine::Ref<DownloadController> __instance__;
    // Every node built in this run, by exact address; entries are never removed.
    std::unordered_map<std::string, std::shared_ptr<DownNode>> dic;

    // None when the registry already holds `url`; otherwise a registered node, started when `run`.
    static std::shared_ptr<DownNode> Builder(const std::string& url, const std::string& path, bool run);
    // The registry's node for `url`, or none.
    static std::shared_ptr<DownNode> GetDownNode(const std::string& url);

    // The update pipeline's way in: a running node for `url` that saves at `path`. A registered node
    // of that address that is running, or not yet started, with the same save path is adopted (and
    // started); any other (finished, or saving elsewhere) is replaced in the registry by a new node,
    // so a later pass of the same run can fetch again what failed or changed.
    static std::shared_ptr<DownNode> Renew(const std::string& url, const std::string& path);

    // The live controller, created on first use on a persistent object "DownloadManager".
    static DownloadController& Ensure();

    // How many nodes have finished in this run: a poller that saw the same count before has nothing
    // new to look at.
    static uint64_t FinishedCount() { return finished_; }

private:
    static inline uint64_t finished_ = 0;
};

}  // namespace vell
