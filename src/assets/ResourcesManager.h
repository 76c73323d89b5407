#pragma once

// The bundle manager: loads the game's asset bundles for the scripts, synchronously or in the
// background, together with their dependencies. Every request takes one reference on the bundle
// and on each bundle of its dependency tree; every release gives one back, and a bundle whose
// count has fallen to zero is unloaded in a later fixed step. At most MAX_LOADING_COUNT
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
    SlotPtr LoadAssetBundleSync(const std::string& abName);
    SlotPtr LoadAssetBundleAsync(const std::string& abName, LoadedCall callback);
    bool UnloadAssetBundleAsync(const std::string& abName);
    void DoDependsRef(AssetBundleSlot& slot);
    void DoAsyncLoad(const SlotPtr& slot);
    void DoLoadedCallFun(const SlotPtr& slot);
    void UpdateLoad();
    void UpdateReady();
    void UpdateUnload();
    void DoUnload(AssetBundleSlot& slot);

    // The slot of `key` in the loaded, loading or ready list, searched in that order.
    SlotPtr Listed(int32_t key);
    // Takes a loaded slot without a bundle off the lists so that a new request loads again;
    // returns the references it held (0 when there was none).
    int32_t TakeStale(int32_t key);
    // A slot that waits for a loading place (in the ready list and not started).
    bool Waiting(int32_t key) const;
    bool AnyDependencyWaiting(const AssetBundleSlot& slot) const;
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
