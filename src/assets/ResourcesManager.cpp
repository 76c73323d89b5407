#include "assets/ResourcesManager.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include "assets/NameHash.h"
#include "core/AppMgr.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Paths.h"

namespace vell {

namespace {

const char* const kError = "[ERROR]: ";

void LogError(const std::string& text) { engine::Log::Error(kError + text); }

// Erases `key` when it holds this very slot (another slot may have taken the key since).
bool EraseSlot(ResourcesManager::SlotList& list, const ResourcesManager::SlotPtr& slot) {
    const ResourcesManager::SlotPtr* found = list.Find(slot->hashCode);
    return found && *found == slot && list.Erase(slot->hashCode);
}

bool Holds(const ResourcesManager::SlotList& list, const ResourcesManager::SlotPtr& slot) {
    const ResourcesManager::SlotPtr* found = list.Find(slot->hashCode);
    return found && *found == slot;
}

// Pushes a key on the walk for the life of a scope.
struct WalkStep {
    std::vector<int32_t>& walk;
    WalkStep(std::vector<int32_t>& w, int32_t key) : walk(w) { walk.push_back(key); }
    ~WalkStep() { walk.pop_back(); }
};

}  // namespace

void ResourcesManager::OnInit() { LoadMainfest(); }

std::string ResourcesManager::PathOf(const std::string& abName) const {
    // Names come from scripts and from the downloaded manifest: none may leave the resource folder.
    if (!engine::IsSafeRelativePath(abName)) {
        LogError("bundle name leaves the resource folder! abName: " + abName);
        return {};
    }
    std::string path;
    AppMgr::Inst().ResPath(abName, path);
    return path;
}

std::shared_ptr<engine::AssetBundle> ResourcesManager::LoadFile(const std::string& abName) const {
    const std::string path = PathOf(abName);
    return path.empty() ? nullptr : engine::AssetBundle::LoadFromFile(path);
}

void ResourcesManager::LoadMainfest() {
    auto mainAB = LoadFile(AppMgr::MainAbName());
    if (!mainAB) {
        LogError("LoadMainfest mainAB is NULL!");
        return;
    }
    auto* manifest = mainAB->LoadAsset<engine::AssetBundleManifest>(engine::AssetBundle::kManifestEntry);
    if (manifest == nullptr) {
        LogError("LoadMainfest manifest is NULL!");
        mainAB->Unload();
        return;
    }
    for (const std::string& name : manifest->GetAllAssetBundles())
        dependsDataList.Add(NameHash(name), manifest->GetAllDependencies(name));
    mainAB->Unload();
}

engine::AssetBundle* ResourcesManager::LoadAB(const std::string& abName) {
    SlotPtr slot = LoadAssetBundleSync(abName);
    return slot ? slot->ab.get() : nullptr;
}

void ResourcesManager::LoadABAsync(const std::string& abName, LoadedCall callback) {
    LoadAssetBundleAsync(abName, std::move(callback));
}

bool ResourcesManager::UnloadAsync(const std::string& abName) { return UnloadAssetBundleAsync(abName); }

// ---------------------------------------------------------------------------------------------
// Lookups

ResourcesManager::SlotPtr ResourcesManager::Listed(int32_t key) {
    if (SlotPtr* s = loadedABList.Find(key)) return *s;
    if (SlotPtr* s = loadingABList.Find(key)) return *s;
    if (SlotPtr* s = readyABList.Find(key)) return *s;
    return nullptr;
}

ResourcesManager::Stale ResourcesManager::TakeStale(int32_t key) {
    SlotPtr* found = loadedABList.Find(key);
    if (found == nullptr || (*found)->ab) return {};
    SlotPtr stale = *found;
    loadedABList.Erase(key);
    EraseSlot(unloadABList, stale);
    return {stale->refCount, std::min(stale->dependantRefs, stale->refCount)};
}

bool ResourcesManager::Waiting(int32_t key) const {
    return readyABList.Contains(key) && !loadingABList.Contains(key) && !loadedABList.Contains(key);
}

bool ResourcesManager::AnyDependencyWaiting(const AssetBundleSlot& slot) const {
    return std::any_of(slot.dependABSlots.begin(), slot.dependABSlots.end(),
                       [this](const SlotPtr& d) { return Waiting(d->hashCode); });
}

bool ResourcesManager::Pending(const SlotPtr& slot) const {
    return Holds(readyABList, slot) || Holds(loadingABList, slot);
}

bool ResourcesManager::OnWalk(int32_t key, const char* operation, const AssetBundleSlot& dependant) const {
    if (std::find(walk_.begin(), walk_.end(), key) == walk_.end()) return false;
    LogError(std::string(operation) + " depend cycle! abName: " + dependant.abName);
    return true;
}

bool ResourcesManager::Refuses(const std::string& abName, const char* operation) {
    auto full = [this](int32_t key) {
        SlotPtr s = Listed(key);
        return s && s->refCount == INT32_MAX ? s : nullptr;
    };
    const int32_t key = NameHash(abName);
    SlotPtr at = full(key);
    if (const auto* names = dependsDataList.Find(key))
        for (size_t i = 0; !at && i < names->size(); ++i) at = full(NameHash((*names)[i]));
    if (!at) return false;
    LogError(std::string(operation) + " refCount overflow! abName: " + at->abName);
    return true;
}

void ResourcesManager::CallBack(LoadedCall& call, engine::AssetBundle* ab) {
    if (!call) return;
    // A callback starts walks of its own.
    std::vector<int32_t> outer;
    outer.swap(walk_);
    try {
        call(ab);
    } catch (const std::exception& e) {
        engine::Log::Exception(e, "in a ResourcesManager.LoadABAsync callback");
    }
    walk_.swap(outer);
}

// ---------------------------------------------------------------------------------------------
// Requests and releases
//
// A request walks its bundle's own dependency list only, never the lists of those dependencies:
// the list is complete, so each bundle of the tree takes one reference, and a chain of n bundles
// costs n steps, not 2^n.

void ResourcesManager::AddReference(AssetBundleSlot& slot, Take take) {
    if (take == Take::kLink) return;
    if (slot.refCount == INT32_MAX) {  // a list naming one bundle many times; Refuses caught the rest
        LogError("AddReference refCount overflow! abName: " + slot.abName);
        return;
    }
    ++slot.refCount;
    if (take == Take::kForDependant) ++slot.dependantRefs;
}

ResourcesManager::SlotPtr ResourcesManager::LoadAssetBundleSync(const std::string& abName) {
    if (Refuses(abName, "LoadAssetBundleSync")) return nullptr;
    return SyncLoad(abName, Take::kRequest);
}

ResourcesManager::SlotPtr ResourcesManager::SyncLoad(const std::string& abName, Take take) {
    const int32_t key = NameHash(abName);
    WalkStep step(walk_, key);
    // A link leaves a failed slot as it is: retrying it for every bundle that lists it would
    // load the file once per path through the tree.
    const Stale inherited = take == Take::kLink ? Stale{} : TakeStale(key);
    SlotPtr slot = Listed(key);
    if (!slot) return NewSyncSlot(abName, key, inherited, take);
    AddReference(*slot, take);
    if (take == Take::kRequest) {
        const auto depends = slot->dependABSlots;
        for (const SlotPtr& dep : depends)
            if (!OnWalk(dep->hashCode, "LoadAssetBundleSync", *slot)) SyncLoad(dep->abName, Take::kForDependant);
    }
    if (Pending(slot)) CompleteNow(slot);
    return slot;
}

ResourcesManager::SlotPtr ResourcesManager::NewSyncSlot(const std::string& abName, int32_t key, Stale counts,
                                                        Take take) {
    auto slot = std::make_shared<AssetBundleSlot>();
    slot->abName = abName;
    slot->hashCode = key;
    slot->refCount = counts.refs + (take == Take::kLink ? 0 : 1);
    slot->dependantRefs = counts.dependantRefs + (take == Take::kForDependant ? 1 : 0);
    slot->ab = LoadFile(abName);  // the bundle is loaded before its dependencies
    if (const auto* depends = dependsDataList.Find(key); depends && !depends->empty()) {
        slot->dependLoadingCount = 0;
        const std::vector<std::string> names = *depends;
        const Take each = take == Take::kRequest ? Take::kForDependant : Take::kLink;
        for (const std::string& name : names) {
            if (OnWalk(NameHash(name), "LoadAssetBundleSync", *slot)) continue;
            slot->dependABSlots.push_back(SyncLoad(name, each));
        }
    }
    loadedABList.Set(key, slot);
    // A link that no request counted (a list that is not complete) goes at the next fixed step.
    if (slot->refCount == 0) QueueUnload(slot);
    return slot;
}

void ResourcesManager::CompleteNow(const SlotPtr& slot) {
    const auto depends = slot->dependABSlots;
    for (const SlotPtr& dep : depends)
        if (!OnWalk(dep->hashCode, "LoadAssetBundleSync", *slot)) SyncLoad(dep->abName, Take::kLink);
    // A dependency's callbacks may have finished it meanwhile.
    if (Holds(loadingABList, slot)) {
        DoLoadedCallFun(slot);  // finishes the load in flight now
    } else if (Holds(readyABList, slot)) {
        slot->ab = LoadFile(slot->abName);
        EraseSlot(readyABList, slot);
        loadedABList.Set(slot->hashCode, slot);
        DoLoadedCallFun(slot);
    }
}

ResourcesManager::SlotPtr ResourcesManager::LoadAssetBundleAsync(const std::string& abName, LoadedCall callback) {
    if (Refuses(abName, "LoadAssetBundleAsync")) {
        CallBack(callback, nullptr);
        return nullptr;
    }
    const int32_t key = NameHash(abName);
    const Stale inherited = TakeStale(key);
    if (SlotPtr* found = loadedABList.Find(key)) {
        SlotPtr slot = *found;
        DoDependsRef(slot);
        const auto ab = slot->ab;
        CallBack(callback, ab.get());
        return slot;
    }
    SlotPtr* found = loadingABList.Find(key);
    if (found == nullptr) found = readyABList.Find(key);
    if (found != nullptr) {
        SlotPtr slot = *found;
        DoDependsRef(slot);
        slot->loadedCallback.push_back(std::move(callback));
        return slot;
    }
    return NewAsyncSlot(abName, key, inherited, std::move(callback), Take::kRequest);
}

void ResourcesManager::DoDependsRef(const SlotPtr& slot) {
    AddReference(*slot, Take::kRequest);
    WalkStep step(walk_, slot->hashCode);
    // Looked up by name, as releases are, so that both reach a dependency recreated since.
    const auto depends = slot->dependABSlots;
    for (const SlotPtr& dep : depends)
        if (!OnWalk(dep->hashCode, "DoDependsRef", *slot)) AsyncDependency(dep->abName, Take::kForDependant);
}

ResourcesManager::SlotPtr ResourcesManager::AsyncDependency(const std::string& abName, Take take) {
    const int32_t key = NameHash(abName);
    const Stale inherited = take == Take::kLink ? Stale{} : TakeStale(key);
    if (SlotPtr slot = Listed(key)) {
        AddReference(*slot, take);
        return slot;
    }
    return NewAsyncSlot(abName, key, inherited, nullptr, take);
}

ResourcesManager::SlotPtr ResourcesManager::NewAsyncSlot(const std::string& abName, int32_t key, Stale counts,
                                                         LoadedCall callback, Take take) {
    auto slot = std::make_shared<AssetBundleSlot>();
    slot->abName = abName;
    slot->hashCode = key;
    slot->refCount = counts.refs + (take == Take::kLink ? 0 : 1);
    slot->dependantRefs = counts.dependantRefs + (take == Take::kForDependant ? 1 : 0);
    if (callback) slot->loadedCallback.push_back(std::move(callback));
    if (const auto* depends = dependsDataList.Find(key); depends && !depends->empty()) {
        const std::vector<std::string> names = *depends;
        const Take each = take == Take::kRequest ? Take::kForDependant : Take::kLink;
        // One completion callback for all the dependencies; the dependency's bundle is not used.
        std::weak_ptr<AssetBundleSlot> weak = slot;
        LoadedCall dependDone = [this, weak](engine::AssetBundle*) {
            SlotPtr s = weak.lock();
            if (!s) return;
            if (s->dependLoadingCount <= 0) {
                LogError("LoadAssetBundleAsync load depend error! abName: " + s->abName);
                return;
            }
            --s->dependLoadingCount;
            if (s->dependLoadingCount == 0 && s->abRequest && s->abRequest->isDone()) DoLoadedCallFun(s);
        };
        WalkStep step(walk_, key);
        for (const std::string& name : names) {
            if (OnWalk(NameHash(name), "LoadAssetBundleAsync", *slot)) continue;
            SlotPtr dep = AsyncDependency(name, each);
            slot->dependABSlots.push_back(dep);
            // A dependency that completed already (or failed at once) is not waited for.
            if (Pending(dep)) {
                ++slot->dependLoadingCount;
                dep->loadedCallback.push_back(dependDone);
            }
        }
    }
    // A dependant never takes a loading place while one of its dependencies waits for one:
    // ten such dependants would keep every later load waiting.
    if (loadingABList.size() < static_cast<size_t>(MAX_LOADING_COUNT) && !AnyDependencyWaiting(*slot)) {
        loadingABList.Set(key, slot);
        DoAsyncLoad(slot);
    } else {
        readyABList.Set(key, slot);
    }
    // A link that no request counted (a list that is not complete) goes once it has loaded.
    if (slot->refCount == 0 && Pending(slot)) QueueUnload(slot);
    return slot;
}

bool ResourcesManager::UnloadAssetBundleAsync(const std::string& abName) {
    const int32_t key = NameHash(abName);
    SlotPtr slot = Listed(key);
    if (!slot) {
        LogError("UnloadAssetBundleAsync error! abName: " + abName);
        return false;
    }
    if (slot->refCount == 0) {
        LogError("UnloadAssetBundleAsync refCount error! abName: " + abName);
        return false;
    }
    --slot->refCount;
    slot->dependantRefs = std::min(slot->dependantRefs, slot->refCount);
    const auto depends = slot->dependABSlots;
    for (const SlotPtr& dep : depends) ReleaseDependency(dep->abName);
    if (slot->refCount > 0) return false;
    QueueUnload(slot);
    return true;
}

void ResourcesManager::ReleaseDependency(const std::string& abName) {
    SlotPtr slot = Listed(NameHash(abName));
    if (!slot) {
        LogError("UnloadAssetBundleAsync error! abName: " + abName);
        return;
    }
    if (slot->refCount == 0) {
        LogError("UnloadAssetBundleAsync refCount error! abName: " + abName);
        return;
    }
    --slot->refCount;
    slot->dependantRefs = std::min(std::max(slot->dependantRefs - 1, 0), slot->refCount);
    if (slot->refCount == 0) QueueUnload(slot);
}

void ResourcesManager::QueueUnload(const SlotPtr& slot) {
    // An entry left by an earlier slot of the name (one whose load failed) gives way.
    if (SlotPtr* queued = unloadABList.Find(slot->hashCode))
        *queued = slot;
    else
        unloadABList.Set(slot->hashCode, slot);
}

// ---------------------------------------------------------------------------------------------
// Loads and completions

void ResourcesManager::DoAsyncLoad(const SlotPtr& slot) {
    if (!dependsDataList.Contains(slot->hashCode)) {
        DoLoadedCallFun(slot);  // a name the manifest does not list: none
        return;
    }
    slot->abRequest = engine::AssetBundle::LoadFromFileAsync(PathOf(slot->abName));
    if (!slot->abRequest) {
        LogError("LoadAssetBundleAsync path error! abName: " + slot->abName);
        DoLoadedCallFun(slot);  // a failed load, so that its loading place frees up
    }
}

void ResourcesManager::DoLoadedCallFun(const SlotPtr& slot) {
    if (slot->abRequest) {
        auto request = std::move(slot->abRequest);
        slot->abRequest = nullptr;
        slot->ab = request->assetBundle();
        EraseSlot(loadingABList, slot);
        loadedABList.Set(slot->hashCode, slot);
    }
    if (!slot->ab) {
        const int32_t held = std::min(slot->dependantRefs, slot->refCount);
        if (held > 0 && (Holds(loadedABList, slot) || Holds(loadingABList, slot))) {
            // The dependants' references stay with the name, as a failed synchronous load's do:
            // kept without a bundle, the next load of the name takes them over. The requests
            // answered with none are not owed.
            EraseSlot(loadingABList, slot);
            slot->refCount = slot->dependantRefs = held;
            loadedABList.Set(slot->hashCode, slot);
        } else if (!EraseSlot(loadedABList, slot)) {
            EraseSlot(loadingABList, slot);
        }
    }
    if (slot->loadedCallback.empty()) return;
    // Callbacks may request and release: they run from a list of their own.
    std::vector<LoadedCall> calls = std::move(slot->loadedCallback);
    slot->loadedCallback.clear();
    const auto ab = slot->ab;
    for (LoadedCall& call : calls) CallBack(call, ab.get());
}

// ---------------------------------------------------------------------------------------------
// Fixed step

// Bundles are unloaded here only (not when the engine drops its unused assets), so a bundle
// released in a frame stays loaded until this step and a request before it keeps it.
void ResourcesManager::FixedUpdate() {
    UpdateLoad();
    UpdateReady();
    UpdateUnload();
}

void ResourcesManager::UpdateLoad() {
    if (loadingABList.empty()) return;
    tempLoadeds.clear();
    loadingABList.ForEach([this](int32_t, const SlotPtr& s) {
        if (s->dependLoadingCount == 0 && s->abRequest && s->abRequest->isDone()) tempLoadeds.push_back(s);
    });
    for (size_t i = 0; i < tempLoadeds.size(); ++i) {
        SlotPtr s = tempLoadeds[i];
        // An earlier completion's callback may have finished this one already.
        if (s->abRequest && Holds(loadingABList, s)) DoLoadedCallFun(s);
    }
}

void ResourcesManager::UpdateReady() {
    if (readyABList.empty() || loadingABList.size() >= static_cast<size_t>(MAX_LOADING_COUNT)) return;
    tempLoadeds.clear();
    readyABList.ForEach([this](int32_t, const SlotPtr& s) { tempLoadeds.push_back(s); });
    // The walk is over a copy, since starting a load may call callbacks that request more.
    for (size_t i = 0; i < tempLoadeds.size(); ++i) {
        if (loadingABList.size() >= static_cast<size_t>(MAX_LOADING_COUNT)) break;
        SlotPtr s = tempLoadeds[i];
        if (!Holds(readyABList, s) || loadingABList.Contains(s->hashCode) || loadedABList.Contains(s->hashCode))
            continue;  // taken by a callback during this walk
        if (AnyDependencyWaiting(*s)) continue;
        // Off the ready list before it starts: a load that completes at once calls callbacks,
        // and one that requests the name again must get a slot of its own, not this one.
        EraseSlot(readyABList, s);
        loadingABList.Set(s->hashCode, s);
        DoAsyncLoad(s);
    }
}

void ResourcesManager::UpdateUnload() {
    if (unloadABList.empty()) return;
    tempLoadeds.clear();
    unloadABList.ForEach([this](int32_t, const SlotPtr& s) { tempLoadeds.push_back(s); });
    size_t noted = 0;
    for (size_t i = 0; i < tempLoadeds.size(); ++i) {
        SlotPtr s = tempLoadeds[i];
        bool note = false;
        if (s->refCount == 0 && s->ab) {
            DoUnload(*s);
            EraseSlot(loadedABList, s);
            note = true;
        } else if (s->refCount == 0 && !Holds(readyABList, s) && !Holds(loadingABList, s)) {
            // No bundle and no load to wait for (a failed load): drop it, so that the name
            // loads again when it is next requested.
            EraseSlot(loadedABList, s);
            note = true;
        }
        if (s->refCount >= 1) note = true;
        if (note) tempLoadeds[noted++] = s;
    }
    tempLoadeds.resize(noted);
    for (const SlotPtr& s : tempLoadeds) EraseSlot(unloadABList, s);
}

void ResourcesManager::DoUnload(AssetBundleSlot& slot) {
    if (!slot.ab) {
        LogError("DoUnload error! abName: " + slot.abName);
        return;
    }
    slot.ab->Unload();
    slot.ab.reset();
}

}  // namespace vell
