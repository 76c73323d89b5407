#include "assets/ResourcesManager.h"

#include <algorithm>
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
    return LoadAssetBundleSync(abName)->ab.get();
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

int32_t ResourcesManager::TakeStale(int32_t key) {
    SlotPtr* found = loadedABList.Find(key);
    if (found == nullptr || (*found)->ab) return 0;
    SlotPtr stale = *found;
    loadedABList.Erase(key);
    EraseSlot(unloadABList, stale);
    return stale->refCount;
}

bool ResourcesManager::Waiting(int32_t key) const {
    return readyABList.Contains(key) && !loadingABList.Contains(key) && !loadedABList.Contains(key);
}

bool ResourcesManager::AnyDependencyWaiting(const AssetBundleSlot& slot) const {
    return std::any_of(slot.dependABSlots.begin(), slot.dependABSlots.end(),
                       [this](const SlotPtr& d) { return Waiting(d->hashCode); });
}

bool ResourcesManager::OnWalk(int32_t key, const char* operation, const AssetBundleSlot& dependant) const {
    if (std::find(walk_.begin(), walk_.end(), key) == walk_.end()) return false;
    LogError(std::string(operation) + " depend cycle! abName: " + dependant.abName);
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
        engine::Log::Exception(e, "ResourcesManager.LoadABAsync callback");
    }
    walk_.swap(outer);
}

// ---------------------------------------------------------------------------------------------
// Requests and releases

ResourcesManager::SlotPtr ResourcesManager::LoadAssetBundleSync(const std::string& abName) {
    const int32_t key = NameHash(abName);
    WalkStep step(walk_, key);
    auto loadDepends = [this](const SlotPtr& slot) {
        for (size_t i = 0; i < slot->dependABSlots.size(); ++i) {
            const SlotPtr dep = slot->dependABSlots[i];
            if (!OnWalk(dep->hashCode, "LoadAssetBundleSync", *slot)) LoadAssetBundleSync(dep->abName);
        }
    };

    const int32_t inherited = TakeStale(key);
    if (SlotPtr* found = loadedABList.Find(key)) {
        SlotPtr slot = *found;
        ++slot->refCount;
        loadDepends(slot);
        return slot;
    }
    if (SlotPtr* found = loadingABList.Find(key)) {
        SlotPtr slot = *found;
        ++slot->refCount;
        loadDepends(slot);
        DoLoadedCallFun(slot);  // finishes the load in flight now
        return slot;
    }
    if (SlotPtr* found = readyABList.Find(key)) {
        SlotPtr slot = *found;
        ++slot->refCount;
        loadDepends(slot);
        slot->ab = LoadFile(slot->abName);
        EraseSlot(readyABList, slot);
        loadedABList.Set(key, slot);
        DoLoadedCallFun(slot);
        return slot;
    }

    auto slot = std::make_shared<AssetBundleSlot>();
    slot->abName = abName;
    slot->hashCode = key;
    slot->refCount = 1 + inherited;
    slot->ab = LoadFile(abName);
    if (const auto* depends = dependsDataList.Find(key); depends && !depends->empty()) {
        slot->dependLoadingCount = 0;
        const std::vector<std::string> names = *depends;
        for (const std::string& name : names) {
            if (OnWalk(NameHash(name), "LoadAssetBundleSync", *slot)) continue;
            slot->dependABSlots.push_back(LoadAssetBundleSync(name));
        }
    }
    loadedABList.Set(key, slot);
    return slot;
}

ResourcesManager::SlotPtr ResourcesManager::LoadAssetBundleAsync(const std::string& abName, LoadedCall callback) {
    const int32_t key = NameHash(abName);
    const int32_t inherited = TakeStale(key);
    if (SlotPtr* found = loadedABList.Find(key)) {
        SlotPtr slot = *found;
        DoDependsRef(*slot);
        const auto ab = slot->ab;
        CallBack(callback, ab.get());
        return slot;
    }
    SlotPtr* found = loadingABList.Find(key);
    if (found == nullptr) found = readyABList.Find(key);
    if (found != nullptr) {
        SlotPtr slot = *found;
        DoDependsRef(*slot);
        slot->loadedCallback.push_back(std::move(callback));
        return slot;
    }

    auto slot = std::make_shared<AssetBundleSlot>();
    slot->abName = abName;
    slot->hashCode = key;
    slot->refCount = 1 + inherited;
    slot->loadedCallback.push_back(std::move(callback));
    if (const auto* depends = dependsDataList.Find(key); depends && !depends->empty()) {
        const std::vector<std::string> names = *depends;
        slot->dependLoadingCount = static_cast<int32_t>(names.size());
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
            if (OnWalk(NameHash(name), "LoadAssetBundleAsync", *slot)) {
                --slot->dependLoadingCount;
                continue;
            }
            slot->dependABSlots.push_back(LoadAssetBundleAsync(name, dependDone));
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
    return slot;
}

void ResourcesManager::DoDependsRef(AssetBundleSlot& slot) {
    ++slot.refCount;
    WalkStep step(walk_, slot.hashCode);
    // Looked up by name, as releases are, so that both reach a dependency recreated since.
    for (size_t i = 0; i < slot.dependABSlots.size(); ++i) {
        const int32_t key = slot.dependABSlots[i]->hashCode;
        if (OnWalk(key, "DoDependsRef", slot)) continue;
        if (SlotPtr dep = Listed(key)) DoDependsRef(*dep);
    }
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
    {
        WalkStep step(walk_, key);
        const auto depends = slot->dependABSlots;
        for (const SlotPtr& dep : depends)
            if (!OnWalk(dep->hashCode, "UnloadAssetBundleAsync", *slot)) UnloadAssetBundleAsync(dep->abName);
    }
    if (slot->refCount == 0) {
        // An entry left by an earlier slot of the name (one whose load failed) gives way.
        if (SlotPtr* queued = unloadABList.Find(key))
            *queued = slot;
        else
            unloadABList.Set(key, slot);
        return true;
    }
    return false;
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
        if (!EraseSlot(loadedABList, slot)) EraseSlot(loadingABList, slot);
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
    // The walk is over a copy, since starting a load may call callbacks that request more;
    // the slots started are gathered at the front and taken off the ready list afterwards.
    size_t started = 0;
    for (size_t i = 0; i < tempLoadeds.size(); ++i) {
        if (loadingABList.size() >= static_cast<size_t>(MAX_LOADING_COUNT)) break;
        SlotPtr s = tempLoadeds[i];
        if (!Holds(readyABList, s) || loadingABList.Contains(s->hashCode) || loadedABList.Contains(s->hashCode))
            continue;  // taken by a callback during this walk
        if (AnyDependencyWaiting(*s)) continue;
        tempLoadeds[started++] = s;
        loadingABList.Set(s->hashCode, s);
        DoAsyncLoad(s);
    }
    tempLoadeds.resize(started);
    for (const SlotPtr& s : tempLoadeds) EraseSlot(readyABList, s);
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
