#pragma once

// Scene objects and their components.
//
// Objects are owned by the scene and components by their object; both are reached
// through plain pointers while they live and through Ref<T> when held across frames.
// Destroying an object runs its components' disable and destruction hooks at once,
// unlinks it from the scene and keeps its memory until the end of the frame, so a hook
// may destroy its own object safely.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Intrusive.h"
#include "engine/Routine.h"

namespace engine {

class GameObject;
class Behaviour;

// A weak reference that reports when the object or component is gone.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(T* p) : weak_(p ? std::weak_ptr<T>(std::static_pointer_cast<T>(p->SharedSelf())) : std::weak_ptr<T>()) {}
    template <typename U>
    Ref(const Ref<U>& o) : weak_(o.Weak()) {}

    // The target, or nullptr when it was destroyed (or never set).
    T* Get() const {
        auto p = weak_.lock();
        return p && !p->IsDestroyed() ? p.get() : nullptr;
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    const std::weak_ptr<T>& Weak() const { return weak_; }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }

private:
    std::weak_ptr<T> weak_;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};

// Position and scale in the hierarchy; parent and children are those of its object.
class Transform {
public:
    explicit Transform(GameObject* owner) : owner_(owner) {}

    GameObject* gameObject() const { return owner_; }
    Transform* parent() const;
    // Re-parents the object; nullptr makes it a root object.
    void SetParent(Transform* parent);
    int childCount() const;
    Transform* GetChild(int index) const;

    Vector3 localPosition{};
    Vector3 localScale{1, 1, 1};
    Vector3 position() const;

private:
    GameObject* owner_;
};

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    bool IsDestroyed() const { return destroyed_; }
    std::shared_ptr<Object> SharedSelf() { return shared_from_this(); }

protected:
    bool destroyed_ = false;
    friend class Scene;
};

class GameObject final : public Object {
public:
    // Creates an active root object in the scene.
    static GameObject* Create(std::string name = "GameObject");
    // The first active object of that name, or nullptr.
    static GameObject* Find(std::string_view name);
    // Destroys the object (and its children) at once.
    static void DestroyImmediate(GameObject* obj);
    // Destroys the object after `delay` seconds of scaled time, or at the end of this frame.
    static void Destroy(GameObject* obj, double delay = 0);
    // Keeps a root object (and its children) alive across scene loads.
    static void DontDestroyOnLoad(GameObject* obj);

    explicit GameObject(std::string name);
    ~GameObject() override;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);
    bool persistent() const;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    template <typename T, typename... Args>
    T* AddComponent(Args&&... args) {
        auto c = std::make_shared<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    template <typename T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto p = dynamic_cast<T*>(c.get()); p && !static_cast<Object*>(p)->IsDestroyed()) return p;
        return nullptr;
    }
    const std::vector<std::shared_ptr<Behaviour>>& components() const { return components_; }

private:
    friend class Transform;
    friend class Scene;
    friend class Behaviour;
    void Attach(std::shared_ptr<Behaviour> c);
    void PropagateActive(bool nowActive);

    std::string name_;
    bool activeSelf_ = true;
    bool persistent_ = false;
    Transform transform_;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::shared_ptr<Behaviour>> components_;
};

// A component with lifecycle hooks. Hooks run on the main thread; an exception that
// escapes one is logged and the loop goes on.
class Behaviour : public Object {
public:
    Behaviour() = default;
    ~Behaviour() override;

    GameObject* gameObject() const { return object_; }
    Transform& transform() const { return object_->transform(); }
    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, and its object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Starts a routine; refused with a log line while the object is inactive.
    bool StartRoutine(Routine routine);
    void StopAllRoutines();

    // Destroys this component alone, at once.
    static void DestroyImmediate(Behaviour* c);

    // Where a failure of the hook `hook` ("Update") happened, as the log tells it: "in Update of
    // NAME". A component that runs a game's code names it in that code's words.
    virtual std::string HookWhere(const char* hook) const;

protected:
    // Once, when the object is first active (at creation or on its first activation).
    virtual void Awake() {}
    virtual void OnEnable() {}
    // Once, before the component's first frame.
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}

    // Which of the per-frame hooks the loop calls (all by default). A component that knows it
    // has nothing to do in a pass drops out of it: with thousands of components each call
    // skipped is a cache miss saved.
    enum FrameHook : uint8_t { kFixedUpdate = 1, kUpdate = 2, kLateUpdate = 4, kAllFrameHooks = 7 };
    void SetFrameHooks(uint8_t hooks);

private:
    friend class GameObject;
    friend class Scene;
    friend class Loop;
    friend class Scheduler;

    enum class Hook { Start, Update, FixedUpdate, LateUpdate };
    void InvokeHook(Hook hook);
    void InvokePause(bool paused);
    void BecomeActive();
    void BecomeInactive(bool objectDeactivated);

    GameObject* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool live_ = false;  // enable hook ran and the disable hook has not
    uint8_t frameHooks_ = kAllFrameHooks;
    int loopIndex_ = -1;
    IntrusiveList routines_;
};

}  // namespace engine
