#pragma once

// Asset bundles: a bundle file (BundleFile.h) loaded into memory, its entries decoded into
// assets by kind on first use:
//   "AssetBundleManifest"              the main bundle's manifest (AssetBundleManifest)
//   .png .jpg .jpeg                    Texture2D
//   .wav .ogg .mp3 .flac               AudioClip
//   .ttf .otf .ttc                     Font
//   anything else (.txt .json .bytes)  TextAsset, the entry's bytes as they are
// An asset's name is its file name without folders and extension. Unloading a bundle destroys
// it and every asset loaded from it for every holder.
//
// Loads read the whole file at once (the update pipeline may rename a new copy over it while
// the game runs). A synchronous load blocks; a background load reads and inflates on the
// engine's worker pool and reports done at the start of a frame. Main thread only, except for
// what the worker does inside a request.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Asset.h"
#include "engine/BundleFile.h"
#include "engine/WorkerPool.h"

namespace engine {

class AssetBundleCreateRequest;

// Every bundle the main bundle's manifest lists, with its complete dependency list (direct and
// indirect), in the manifest's order. The entry holds a JSON array of
//   {"name": "ui/shop", "dependencies": ["base", "ui/common"]}
class AssetBundleManifest : public Asset {
public:
    // None, with `error` set, when the text is not such an array.
    static std::shared_ptr<AssetBundleManifest> Parse(std::string_view json, std::string& error);

    std::vector<std::string> GetAllAssetBundles() const;
    // Empty for a bundle the manifest does not list.
    std::vector<std::string> GetAllDependencies(std::string_view bundle) const;

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> bundles_;
    std::unordered_map<std::string, size_t> index_;  // name -> position in bundles_ (the first)
};

class AssetBundle : public Asset {
public:
    static constexpr const char* kManifestEntry = "AssetBundleManifest";

    // The file at `path`, read now. None, with one log line naming the file and the reason, when
    // it is missing, damaged, truncated or over a limit.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
    // Starts reading the file at `path` on the worker pool. None when the load cannot be started
    // (a path no file can have, or the process is ending).
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);

    // The caps on what a bundle file may hold, for loads started from now on.
    static void SetLimits(const BundleLimits& limits);
    static const BundleLimits& Limits();

    AssetBundle(std::string path, BundleContents contents);

    // The asset of the entry whose path inside the bundle is `name`, or else of the one entry
    // whose file name without extension is `name`. Decoded on first use and kept with the
    // bundle; none (logged) when there is no such entry, several match, or it does not decode.
    Asset* LoadAsset(std::string_view name);
    template <class T>
    T* LoadAsset(std::string_view name) {
        return dynamic_cast<T*>(LoadAsset(name));
    }
    std::vector<std::string> GetAllAssetNames() const;

    // Destroys the bundle and every asset loaded from it.
    void Unload();

    const std::string& path() const { return path_; }

private:
    struct Entry {
        std::string path;
        std::string bytes;  // released once decoded
        std::shared_ptr<Asset> asset;
    };
    // The entry `name` names, or -1 (logged).
    int Find(std::string_view name) const;
    std::shared_ptr<Asset> Decode(Entry& entry);

    std::string path_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, int> byPath_;
    std::unordered_map<std::string, int> byStem_;  // -1 when several entries share the stem
    MemoryBudget::Share held_;                      // the inflated entries' share, until Unload
};

// A background bundle load.
class AssetBundleCreateRequest {
public:
    // True from the start of the first frame after the load finished, or once assetBundle() was read.
    bool isDone() const { return done_; }
    // The bundle, or none when it did not load (logged then). Read before isDone, it finishes
    // the load at once, on this thread.
    std::shared_ptr<AssetBundle> assetBundle();
    const std::string& path() const { return path_; }
    // The background job while it has not completed (tests decide when it runs).
    const std::shared_ptr<WorkerPool::Job>& job() const { return job_; }

private:
    friend class AssetBundle;
    struct Work;
    void Complete(Work& work);

    std::string path_;
    std::shared_ptr<WorkerPool::Job> job_;
    bool done_ = false;
    std::shared_ptr<AssetBundle> bundle_;
};

}  // namespace engine
