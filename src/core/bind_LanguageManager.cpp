// Script rows of Vell.LanguageManager.
#include <string>

#include "core/Bindings.h"
#include "core/LanguageManager.h"
#include "engine/GameObject.h"
#include "script/Binding.h"

namespace vell::bind {

void BindLanguageManager(Registry& reg) {
    auto cls = reg.Class<LanguageManager>("Vell.LanguageManager");
    // A component needs an object: a constructed one gets its own; the service stays Inst's.
    cls.Constructor(
        [] { return engine::GameObject::Create("LanguageManager")->AddComponent<LanguageManager>(); });
    cls.StaticProperty("Inst", [] { return NotNull{LanguageManager::Inst()}; });
    cls.Method("OnInit", [](LanguageManager& m) { m.OnInit(); });
    cls.Method("SetLanguage", {"language"},
               [](LanguageManager& m, std::string language) { m.SetLanguage(language); });
    cls.Method("GetLanguage", [](const LanguageManager& m) { return m.GetLanguage(); });
}

}  // namespace vell::bind
