// Script rows of Vell.LuaMono, and of the engine's scene object that injections hand to scripts.
#include "engine/GameObject.h"
#include "script/Binding.h"
#include "script/Bindings.h"
#include "script/LuaMono.h"

namespace vell::bind {

void BindLuaMono(Registry& reg) {
    auto cls = reg.Class<LuaMono>("Vell.LuaMono");
    cls.Constructor([] {
        // Components live on scene objects: a script-made LuaMono gets an object of its own.
        return engine::GameObject::Create("LuaMono")->AddComponent<LuaMono>();
    });
    cls.Method("Delete", [](LuaMono& m) { m.Delete(); });
    cls.Method("LoadLua", {"filename", "fileContent"},
               [](LuaMono& m, std::string filename, std::string content) { m.LoadLua(filename, content); });
    cls.Property("TheTableGlobalName", [](const LuaMono& m) { return m.TheTableGlobalName(); });
    cls.Field("bUpdateState", &LuaMono::bUpdateState);
    cls.Field("bFixedUpdateState", &LuaMono::bFixedUpdateState);
    cls.Field("bLatedUpdateState", &LuaMono::bLatedUpdateState);

    auto obj = reg.Class<engine::GameObject>("Engine.GameObject");
    obj.Property("name", [](const engine::GameObject& o) { return o.name(); });
    obj.Property("activeSelf", [](const engine::GameObject& o) { return o.activeSelf(); });
    obj.Method("SetActive", {"value"}, [](engine::GameObject& o, bool v) { o.SetActive(v); });
}

}  // namespace vell::bind
