/*
 * Keeps the scene's objects and drives the lifecycle of their components. The scene state owns
 * parents and children alike through shared pointers, while the hierarchy is made of plain
 * pointers that SetParent and DestroyImmediate keep in step. A change of effective activity runs
 * down the tree through PropagateActive to BecomeActive and BecomeInactive, which call the hooks
 * and deal with Loop. Destruction has two stages: hooks and unlinking at once, then a graveyard
 * that holds the memory until FreeDestroyed. Hooks can therefore change the tree while it is being
 * walked, which is why lists are copied and state is tested again after each call.
 */
#include "engine/GameObject.h"

#include <algorithm>
#include <string>

#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Scene.h"

namespace engine {

namespace {

// Because exceptions stop here, the bookkeeping that follows a hook call still runs when the hook
// throws.
template <typename Fn>
void Guard(Behaviour* b, const char* hook, Fn&& fn) {
    try {
        fn();
    } catch (...) {
        Log::Exception(std::current_exception(), b->HookWhere(hook));
    }
}

struct SceneState {
    std::vector<std::shared_ptr<GameObject>> objects;
    std::vector<std::shared_ptr<Object>> graveyard;
    struct Due {
        // Weak, so a pending destruction does not keep an object alive that has gone by other
        // means.
        std::weak_ptr<Object> obj;
        double when;
        bool endOfFrame;
    };
    std::vector<Due> due;
};

SceneState& S() {
    static SceneState s;
    return s;
}

}  // namespace

// ---- Transform ----

Transform* Transform::parent() const { return owner_->parent_ ? &owner_->parent_->transform_ : nullptr; }

void Transform::SetParent(Transform* parent) {
    GameObject* np = parent ? parent->owner_ : nullptr;
    if (np == owner_->parent_ || np == owner_) return;
    // With A above B above C, putting A under C walks C, B, A, meets the owner and leaves the tree
    // as it was.
    for (GameObject* p = np; p; p = p->parent_)
        if (p == owner_) return;  // would make a cycle
    // Activity is compared across the move, so hooks run only when it flips, as when an active
    // object goes under an inactive parent. They run after relinking and see the new hierarchy.
    // localPosition is kept, so the world position may change.
    bool wasActive = owner_->activeInHierarchy();
    if (owner_->parent_) std::erase(owner_->parent_->children_, owner_);
    owner_->parent_ = np;
    if (np) np->children_.push_back(owner_);
    bool nowActive = owner_->activeInHierarchy();
    if (wasActive != nowActive) owner_->PropagateActive(nowActive);
}

int Transform::childCount() const { return static_cast<int>(owner_->children_.size()); }

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return &owner_->children_[index]->transform_;
}

Vector3 Transform::position() const {
    Transform* p = parent();
    if (!p) return localPosition;
    Vector3 base = p->position();
    Vector3 scale = p->localScale;
    // For a root parent at x 10 with scale 2, a child at local x 3 is at 10 + 2 * 3 = 16.
    return {base.x + scale.x * localPosition.x, base.y + scale.y * localPosition.y,
            base.z + scale.z * localPosition.z};
}

// ---- GameObject ----

GameObject::GameObject(std::string name) : name_(std::move(name)), transform_(this) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name) {
    auto obj = std::make_shared<GameObject>(std::move(name));
    GameObject* raw = obj.get();
    // The scene now holds the only owning pointer; raw stays valid until the object is destroyed
    // and the graveyard emptied.
    Scene::Add(std::move(obj));
    return raw;
}

GameObject* GameObject::Find(std::string_view name) {
    for (auto& o : S().objects)
        if (!o->destroyed_ && o->name_ == name && o->activeInHierarchy()) return o.get();
    return nullptr;
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->activeSelf_) return false;
    return true;
}

bool GameObject::persistent() const {
    const GameObject* root = this;
    while (root->parent_) root = root->parent_;
    return root->persistent_;
}

void GameObject::SetActive(bool active) {
    if (destroyed_ || active == activeSelf_) return;
    // Under an inactive parent only the flag changes; the hooks wait until the parent becomes
    // active.
    bool was = activeInHierarchy();
    activeSelf_ = active;
    bool now = activeInHierarchy();
    if (was != now) PropagateActive(now);
}

void GameObject::PropagateActive(bool nowActive) {
    auto comps = components_;  // hooks may add or remove components
    for (auto& c : comps) {
        // A hook may destroy the object or switch it back. The nested call has then dealt with the
        // components, so going on would undo its work.
        if (destroyed_ || activeInHierarchy() != nowActive) return;
        if (nowActive)
            c->BecomeActive();
        else
            c->BecomeInactive(true);
    }
    // Copied for the same reason. Children switched off themselves were inactive before and stay
    // so; the plain pointers remain readable because destroyed objects wait in the graveyard.
    auto kids = children_;
    for (GameObject* k : kids)
        if (!k->destroyed_ && k->activeSelf_ && k->parent_ == this) k->PropagateActive(nowActive);
}

void GameObject::Attach(std::shared_ptr<Behaviour> c) {
    // The owner is set and the component listed before BecomeActive, so Awake can already use its
    // object and find itself there. On an inactive object Awake waits for activation.
    c->object_ = this;
    Behaviour* raw = c.get();
    components_.push_back(std::move(c));
    if (activeInHierarchy()) raw->BecomeActive();
}

void GameObject::DestroyImmediate(GameObject* obj) {
    if (!obj || obj->destroyed_) return;
    auto self = std::static_pointer_cast<GameObject>(obj->shared_from_this());
    // Set before any hook runs, so a hook that destroys the same object again returns at once and
    // Find skips it.
    obj->destroyed_ = true;
    // Each child erases itself from children_ as it goes, so the loop needs a copy.
    auto kids = obj->children_;
    for (GameObject* k : kids) DestroyImmediate(k);
    auto comps = obj->components_;
    for (auto& c : comps) {
        if (c->destroyed_) continue;
        c->BecomeInactive(true);
        // A component whose object was never active had no Awake and gets no OnDestroy either.
        if (c->awoken_) Guard(c.get(), "OnDestroy", [&] { c->OnDestroy(); });
        c->destroyed_ = true;
    }
    if (obj->parent_) std::erase(obj->parent_->children_, obj);
    obj->parent_ = nullptr;
    Scene::Remove(obj);
}

void GameObject::Destroy(GameObject* obj, double delay) {
    if (!obj || obj->destroyed_) return;
    // -1 stands for the end of this frame; a delay of 2 at time 5 gives 7.
    Scene::Schedule(obj, delay > 0 ? Loop::Get().Time() + delay : -1);
}

void GameObject::DontDestroyOnLoad(GameObject* obj) {
    if (!obj) return;
    GameObject* root = obj;
    while (root->parent_) root = root->parent_;
    // The mark goes on the root even when a child is passed, since Load looks at roots only.
    root->persistent_ = true;
}

// ---- Behaviour ----

Behaviour::~Behaviour() {
    while (ListNode* n = routines_.Front()) {
        // The list node sits inside the promise, so stepping back by the offset of ownerNode gives
        // the promise. The loop ends only because Stop takes it off the list.
        auto& p = *reinterpret_cast<RoutinePromise*>(reinterpret_cast<char*>(n) - offsetof(RoutinePromise, ownerNode));
        Scheduler::Stop(p);
    }
    if (loopIndex_ >= 0) Loop::Get().Unregister(this);
}

bool Behaviour::isActiveAndEnabled() const {
    return !destroyed_ && enabled_ && object_ && !object_->IsDestroyed() && object_->activeInHierarchy();
}

std::string Behaviour::HookWhere(const char* hook) const {
    std::string where = std::string("in ") + hook;
    if (object_) where += " of " + object_->name();
    return where;
}

void Behaviour::SetEnabled(bool enabled) {
    if (enabled_ == enabled || destroyed_) return;
    enabled_ = enabled;
    // On an inactive object only the flag is stored, and BecomeActive reads it later.
    if (!object_ || !object_->activeInHierarchy()) return;
    if (enabled)
        BecomeActive();
    else
        BecomeInactive(false);
}

void Behaviour::BecomeActive() {
    if (destroyed_) return;
    if (!awoken_) {
        // Set before the call so that Awake cannot run twice if it toggles its own object. It runs
        // even for a disabled component.
        awoken_ = true;
        Guard(this, "Awake", [&] { Awake(); });
    }
    // Tested after Awake, which may have disabled the component or deactivated or destroyed its
    // object.
    if (live_ || !isActiveAndEnabled()) return;
    live_ = true;
    Guard(this, "OnEnable", [&] { OnEnable(); });
    // OnEnable may have disabled the component again; it must not be queued or registered then.
    if (!live_) return;
    if (!started_) {
        // A component switched off and on before its Start is queued only once.
        if (!startQueued_) {
            startQueued_ = true;
            Loop::Get().QueueStart(this);
        }
    } else {
        Loop::Get().Register(this);
    }
}

void Behaviour::SetFrameHooks(uint8_t hooks) {
    frameHooks_ = hooks;
    if (hooks != 0 && live_ && started_ && !destroyed_) Loop::Get().Register(this);
}

void Behaviour::BecomeInactive(bool objectDeactivated) {
    if (live_) {
        // Cleared before OnDisable, so a hook that deactivates the object again does not run it
        // twice.
        live_ = false;
        Loop::Get().Unregister(this);
        Guard(this, "OnDisable", [&] { OnDisable(); });
    }
    // Routines survive disabling the component alone, and end when its object is deactivated or
    // either is destroyed.
    if (objectDeactivated) StopAllRoutines();
}

bool Behaviour::StartRoutine(Routine routine) {
    // Only the object's activity counts: a disabled component on an active object may still start
    // a routine.
    if (destroyed_ || !object_ || !object_->activeInHierarchy()) {
        Log::Error("Coroutine couldn't be started because the game object '" +
                   (object_ ? object_->name() : std::string("?")) + "' is inactive!");
        return false;
    }
    return Scheduler::Start(this, std::move(routine));
}

void Behaviour::StopAllRoutines() {
    while (ListNode* n = routines_.Front()) {
        auto& p = *reinterpret_cast<RoutinePromise*>(reinterpret_cast<char*>(n) - offsetof(RoutinePromise, ownerNode));
        Scheduler::Stop(p);
    }
}

void Behaviour::DestroyImmediate(Behaviour* c) {
    if (!c || c->destroyed_) return;
    auto self = c->shared_from_this();
    c->BecomeInactive(true);
    if (c->awoken_) Guard(c, "OnDestroy", [&] { c->OnDestroy(); });
    c->destroyed_ = true;
    if (GameObject* o = c->object_) {
        // Searched for only after the hooks, which may have changed the list.
        auto it = std::find_if(o->components_.begin(), o->components_.end(),
                               [c](const auto& p) { return p.get() == c; });
        if (it != o->components_.end()) {
            // The graveyard takes its reference before the erase, so a component destroyed from
            // its own hook is not freed while that hook runs.
            Scene::Bury(*it);
            o->components_.erase(it);
        }
    }
}

void Behaviour::InvokeHook(Hook hook) {
    switch (hook) {
        case Hook::Start: Guard(this, "Start", [&] { Start(); }); break;
        case Hook::Update: Guard(this, "Update", [&] { Update(); }); break;
        case Hook::FixedUpdate: Guard(this, "FixedUpdate", [&] { FixedUpdate(); }); break;
        case Hook::LateUpdate: Guard(this, "LateUpdate", [&] { LateUpdate(); }); break;
    }
}

void Behaviour::InvokePause(bool paused) {
    Guard(this, "OnApplicationPause", [&] { OnApplicationPause(paused); });
}

// ---- Scene ----

void Scene::Add(std::shared_ptr<GameObject> obj) { S().objects.push_back(std::move(obj)); }

void Scene::Remove(GameObject* obj) {
    auto& v = S().objects;
    auto it = std::find_if(v.begin(), v.end(), [obj](const auto& p) { return p.get() == obj; });
    if (it != v.end()) {
        S().graveyard.push_back(std::move(*it));
        v.erase(it);
    }
}

void Scene::Bury(std::shared_ptr<Object> obj) { S().graveyard.push_back(std::move(obj)); }

void Scene::Schedule(GameObject* obj, double when) {
    S().due.push_back({obj->weak_from_this(), when, when < 0});
}

void Scene::RunDueDestructions(double time, bool endOfFrame) {
    auto& due = S().due;
    if (due.empty()) return;
    std::vector<SceneState::Due> now;
    // Due entries are collected first and destroyed afterwards, because hooks may call Destroy,
    // which appends to this very list. End-of-frame entries wait for a pass with endOfFrame set;
    // timed ones go in whichever pass first reaches their time.
    std::erase_if(due, [&](const SceneState::Due& d) {
        if (d.obj.expired()) return true;
        if ((d.endOfFrame && endOfFrame) || (!d.endOfFrame && d.when <= time)) {
            now.push_back(d);
            return true;
        }
        return false;
    });
    // An entry destroyed by an earlier one, such as a child of it, is harmless: DestroyImmediate
    // returns on destroyed objects.
    for (auto& d : now)
        if (auto o = d.obj.lock()) GameObject::DestroyImmediate(static_cast<GameObject*>(o.get()));
}

// Must not be called from within a hook, since it could free the object whose code is running.
void Scene::FreeDestroyed() {
    // Freeing may run destructors that destroy more; swap first.
    while (!S().graveyard.empty()) {
        std::vector<std::shared_ptr<Object>> batch;
        batch.swap(S().graveyard);
    }
}

void Scene::Load(const std::function<void()>& build) {
    // Only roots are visited, as children go with them. RootObjects returns a copy, so removals
    // from the scene do not disturb the loop.
    for (GameObject* o : RootObjects())
        if (!o->persistent_) GameObject::DestroyImmediate(o);
    if (build) build();
}

std::vector<GameObject*> Scene::RootObjects() {
    std::vector<GameObject*> out;
    for (auto& o : S().objects)
        if (!o->destroyed_ && !o->parent_) out.push_back(o.get());
    return out;
}

std::vector<GameObject*> Scene::AllObjects() {
    std::vector<GameObject*> out;
    for (auto& o : S().objects)
        if (!o->destroyed_) out.push_back(o.get());
    return out;
}

void Scene::Clear() {
    for (GameObject* o : RootObjects()) GameObject::DestroyImmediate(o);
    // Cleared after the hooks have run, since they may have scheduled more. Objects marked
    // persistent are destroyed here too.
    S().due.clear();
    FreeDestroyed();
}

}  // namespace engine
