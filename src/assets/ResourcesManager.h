#pragma once

// The bundle manager: loads the game's asset bundles for the scripts, synchronously or in the
// background, together with their dependencies. Every request takes one reference on the bundle
// and one on each bundle of its dependency list (the manifest's lists are complete, so that is
// the whole tree, each bundle once); every release gives them back, and a bundle whose count has
// fallen to zero is unloaded in a later fixed step. At most MAX_LOADING_COUNT
// background loads run at a time; further requests wait. Bundles are named relative to the
// resource folder and found through AppMgr::ResPath; lists are keyed by the name's hash
// (NameHash), so two names with one hash share a slot. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/OrderedMap.h"
#include "core/Singleton.h"
#include "engine/AssetBundle.h"

namespace vell {

// Called with the bundle, or with none when it did not load.
using LoadedCall = std::function<void(engine::AssetBundle*)>;

// The load record of one bundle.
class AssetBundleSlot {
public:
    int32_t hashCode = 0;
    std::string abName;
    int32_t refCount = 1;
    // Of refCount, the references that requests of its dependants took. When its load fails they
    // stay with the name (the dependants release them by name) and pass to its next slot.
    int32_t dependantRefs = 0;
    std::vector<LoadedCall> loadedCallback;
    std::shared_ptr<engine::AssetBundleCreateRequest> abRequest;
    std::shared_ptr<engine::AssetBundle> ab;
    int32_t dependLoadingCount = 0;
    std::vector<std::shared_ptr<AssetBundleSlot>> dependABSlots;
};

class ResourcesManager : public Singleton<ResourcesManager> {
public:
    using SlotPtr = std::shared_ptr<AssetBundleSlot>;
    using SlotList = OrderedMap<int32_t, SlotPtr>;

    static constexpr int32_t MAX_LOADING_COUNT = 10;

    ResourcesManager() { SetFrameHooks(kFixedUpdate); }

    // Builds the dependency table from the main bundle's manifest.
    void OnInit() override;
    void LoadMainfest();
    // Loads now; the bundle, or none.
    engine::AssetBundle* LoadAB(const std::string& abName);
    // `callback` is called exactly once, with the bundle or with none: before this returns when
    // the bundle is loaded already, else from a later fixed step.
    void LoadABAsync(const std::string& abName, LoadedCall callback);
    // Gives back one reference; true when this release queued the bundle for unloading.
    bool UnloadAsync(const std::string& abName);

    std::vector<SlotPtr> tempLoadeds;  // scratch of the fixed-step stages
    OrderedMap<int32_t, std::vector<std::string>> dependsDataList;
    SlotList readyABList;
    SlotList loadingABList;
    SlotList loadedABList;
    SlotList unloadABList;

protected:
    void FixedUpdate() override;

private:
    // What a load does to the counts: a script's request takes a reference on the slot and one
    // on each of its dependencies; a dependency of a request takes one; a link (a dependency of
    // a dependency, made part of the tree while it is built) takes none.
    enum class Take { kRequest, kForDependant, kLink };
    // The references a failed slot left behind.
    struct Stale {
        int32_t refs = 0;
        int32_t dependantRefs = 0;
    };

    SlotPtr LoadAssetBundleSync(const std::string& abName);
    SlotPtr LoadAssetBundleAsync(const std::string& abName, LoadedCall callback);
    bool UnloadAssetBundleAsync(const std::string& abName);
    // A request of a slot already listed: one reference on it, one on each dependency.
    void DoDependsRef(const SlotPtr& slot);
    void DoAsyncLoad(const SlotPtr& slot);
    void DoLoadedCallFun(const SlotPtr& slot);
    void UpdateLoad();
    void UpdateReady();
    void UpdateUnload();
    void DoUnload(AssetBundleSlot& slot);

    // The slot of `abName`, loaded now, created (with its dependencies) when none is listed.
    SlotPtr SyncLoad(const std::string& abName, Take take);
    SlotPtr NewSyncSlot(const std::string& abName, int32_t key, Stale counts, Take take);
    // Finishes a waiting or loading slot now, its dependencies first.
    void CompleteNow(const SlotPtr& slot);
    // The slot of a dependency `abName`, started in the background when none is listed.
    SlotPtr AsyncDependency(const std::string& abName, Take take);
    SlotPtr NewAsyncSlot(const std::string& abName, int32_t key, Stale counts, LoadedCall callback, Take take);
    void AddReference(AssetBundleSlot& slot, Take take);
    // A release of one reference by a dependant.
    void ReleaseDependency(const std::string& abName);
    void QueueUnload(const SlotPtr& slot);
    // True (logged) when a request of `abName` would take a count past its range.
    bool Refuses(const std::string& abName, const char* operation);

    // The slot of `key` in the loaded, loading or ready list, searched in that order.
    SlotPtr Listed(int32_t key);
    // Takes a loaded slot without a bundle off the lists so that a new request loads again;
    // returns the references it held (none when there was no such slot).
    Stale TakeStale(int32_t key);
    // A slot that waits for a loading place (in the ready list and not started).
    bool Waiting(int32_t key) const;
    bool AnyDependencyWaiting(const AssetBundleSlot& slot) const;
    // Waiting for a loading place or loading: its completion is still to come.
    bool Pending(const SlotPtr& slot) const;
    // Whether `key` is on the current walk through a dependency tree; logs the cycle when it is.
    bool OnWalk(int32_t key, const char* operation, const AssetBundleSlot& dependant) const;
    void CallBack(LoadedCall& call, engine::AssetBundle* ab);
    // The bundle's file through AppMgr::ResPath; empty (logged) for a name that would leave the folder.
    std::string PathOf(const std::string& abName) const;
    std::shared_ptr<engine::AssetBundle> LoadFile(const std::string& abName) const;

    // Keys of the slots whose dependencies are being walked: a manifest that lists a bundle
    // among its own dependencies (directly or not) must not recurse without end.
    std::vector<int32_t> walk_;
};

}  // namespace vell
