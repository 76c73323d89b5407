// Script rows of Vell.GameTools.Tools, and of the engine's colours and textures it hands out.
#include <memory>
#include <string>

#include "core/GameTools.h"
#include "engine/Texture.h"
#include "core/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

using engine::Color;
using engine::Texture2D;

void BindGameTools(Registry& reg) {
    auto tools = reg.Class<GameTools::Tools>("Vell.GameTools.Tools");
    tools.StaticMethod("GetColorByCode", {"code"}, [](std::string code) { return GameTools::Tools::GetColorByCode(code); });
    tools.StaticMethod("ResourcesLoadTexture", {"path"},
                       [](std::string path) { return GameTools::Tools::ResourcesLoadTexture(path); });

    auto color = reg.Class<Color>("Engine.Color");
    color.Constructor({"r", "g", "b", "a"}, [](float r, float g, float b, float a) { return Color{r, g, b, a}; });
    color.Field("r", &Color::r);
    color.Field("g", &Color::g);
    color.Field("b", &Color::b);
    color.Field("a", &Color::a);

    auto texture = reg.Class<Texture2D>("Engine.Texture2D");
    texture.Property("width", [](const Texture2D& t) { return t.width; });
    texture.Property("height", [](const Texture2D& t) { return t.height; });
    texture.Method("GetPixel", {"x", "y"}, [](const Texture2D& t, int32_t x, int32_t y) { return t.GetPixel(x, y); });
}

}  // namespace vell::bind
