// Script rows of Vell.ResourcesManager.
#include <string>
#include <utility>

#include "assets/ResourcesManager.h"
#include "engine/GameObject.h"
#include "assets/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

namespace {

// LoadABAsync's callback is required: nil fits no overload.
struct RequiredCallback {
    LoadedCall fn;
};

}  // namespace

template <>
struct Stack<RequiredCallback> {
    static constexpr bool kHostValue = false;
    using Holder = RequiredCallback;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TFUNCTION; }
    static RequiredCallback Get(lua_State* L, int i) { return {ToFunction<void(engine::AssetBundle*)>(L, i)}; }
    static std::string Name(const Registry&, Style) { return "function"; }
};

void BindResourcesManager(Registry& reg) {
    auto cls = reg.Class<ResourcesManager>("Vell.ResourcesManager");
    // A component needs an object: a constructed one gets its own; the service stays Inst's.
    cls.Constructor(
        [] { return engine::GameObject::Create("ResourcesManager")->AddComponent<ResourcesManager>(); });
    cls.StaticProperty("Inst", [] { return NotNull{ResourcesManager::Inst()}; });
    cls.Method("OnInit", [](ResourcesManager& m) { m.OnInit(); });
    cls.Method("LoadMainfest", [](ResourcesManager& m) { m.LoadMainfest(); });
    cls.Method("LoadAB", {"abName"}, [](ResourcesManager& m, const std::string& abName) { return m.LoadAB(abName); });
    cls.Method("LoadABAsync", {"abName", "callback"},
               [](ResourcesManager& m, const std::string& abName, RequiredCallback callback) {
                   m.LoadABAsync(abName, std::move(callback.fn));
               });
    cls.Method("UnloadAsync", {"abName"},
               [](ResourcesManager& m, const std::string& abName) { return m.UnloadAsync(abName); });
}

}  // namespace vell::bind
