#pragma once

// Base of the long-lived services: each service type T is a component on a persistent
// scene object of its own, "[Inst - T]", created by the first call of T::Inst().
// Every T has its own statics (this is a template), so two services never share an
// object or an end-of-life flag. Once T's instance is destroyed it is never recreated.
// Main thread only.

#include <memory>
#include <string>
#include <typeinfo>

#include "engine/GameObject.h"
#include "engine/TypeName.h"

namespace vell {

namespace detail {

// "vell::AudioManager" -> "AudioManager"; template arguments are kept whole.
inline std::string ShortTypeName(const std::type_info& type) {
    const std::string full = engine::TypeName(type);
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        char c = full[i];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':') start = i + 2;
    }
    return full.substr(start);
}

}  // namespace detail

template <typename T>
class Singleton : public engine::Behaviour {
public:
    // The transform of T's scene object; none before the first Inst() and after the end.
    static engine::Transform* rootTran() { return __RootTran__; }

    // T's instance, created on first use; none once it has been destroyed. Does not call OnInit.
    static T* Inst() {
        if (__bApplicationIsQuit__) return nullptr;
        if (!__Instance__) {
            engine::GameObject* obj =
                engine::GameObject::Create("[Inst - " + detail::ShortTypeName(typeid(T)) + "]");
            __RootTran__ = &obj->transform();
            __Instance__ = obj->AddComponent<T>();
            engine::GameObject::DontDestroyOnLoad(obj);
        }
        return __Instance__;
    }

    // The service's own initialisation; whoever wants it initialised calls it once.
    virtual void OnInit() {}

protected:
    // A service that overrides this must call Singleton<T>::OnDestroy().
    void OnDestroy() override {
        if (this != __Instance__) return;  // another component of type T, made outside Inst()
        __bApplicationIsQuit__ = true;
        // Forget the pointers too: the object and component are gone and Inst() answers none.
        __Instance__ = nullptr;
        __RootTran__ = nullptr;
    }

    Singleton() = default;

private:
    static inline engine::Transform* __RootTran__ = nullptr;
    static inline bool __bApplicationIsQuit__ = false;
    static inline T* __Instance__ = nullptr;
};

}  // namespace vell
