// Script rows of Engine.AssetBundle.
#include <string>

#include "engine/AssetBundle.h"
#include "assets/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindAssetBundle(Registry& reg) {
    auto cls = reg.Class<engine::AssetBundle, engine::Asset>("Engine.AssetBundle");
    cls.Property("name", [](const engine::AssetBundle& b) { return b.name; });
    cls.Method("LoadAsset", {"name"},
               [](engine::AssetBundle& b, const std::string& name) { return b.LoadAsset(name); });
}

}  // namespace vell::bind
