// Script rows of the engine's assets that bundles hand out: Engine.Asset, Engine.TextAsset,
// Engine.Font, and the name and base of Engine.Texture2D.
#include <string>

#include "engine/Asset.h"
#include "engine/Font.h"
#include "engine/Texture.h"
#include "assets/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindAsset(Registry& reg) {
    auto asset = reg.Class<engine::Asset>("Engine.Asset");
    asset.Property("name", [](const engine::Asset& a) { return a.name; });

    auto text = reg.Class<engine::TextAsset, engine::Asset>("Engine.TextAsset");
    text.Property("name", [](const engine::TextAsset& a) { return a.name; });
    text.Property("text", [](const engine::TextAsset& a) { return a.text; });

    auto font = reg.Class<engine::Font, engine::Asset>("Engine.Font");
    font.Property("name", [](const engine::Font& f) { return f.name; });
    font.StaticMethod("Load", {"path"}, [](std::string path) { return engine::Font::FromResources(path); });

    // The rest of its rows come with the game tools, which hand out textures too.
    auto tex = reg.Class<engine::Texture2D, engine::Asset>("Engine.Texture2D");
    tex.Property("name", [](const engine::Texture2D& t) { return t.name; });
}

}  // namespace vell::bind
