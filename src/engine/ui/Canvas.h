#pragma once

// What the display tree and the overlays draw on. The window implements it; the headless
// engine has none, so nothing is drawn there.

#include <memory>
#include <string_view>

#include "engine/Texture.h"
#include "engine/ui/Geometry.h"

namespace engine::ui {

// How a text looks.
struct TextStyle {
    bool background = true;  // draw a box behind the text
    Color textColor{0, 0, 0, 1};
    int fontSize = 0;  // 0: the default size
};

class Canvas {
public:
    virtual ~Canvas() = default;
    // Stage coordinates, in pixels from the top-left corner.
    virtual void FillRect(const Rect& rect, Color color) = 0;
    virtual void DrawTexture(const std::shared_ptr<Texture2D>& texture, const Rect& rect) = 0;
    // `at` is the text's top-left corner.
    virtual void DrawText(std::string_view text, Vector2 at, const TextStyle& style) = 0;
};

}  // namespace engine::ui
