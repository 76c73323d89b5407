#pragma once

// What the display tree and the overlays draw on. The window implements it; the headless
// engine has none, so nothing is drawn there.

#include <string_view>

#include "engine/Texture.h"
#include "engine/ui/Events.h"

namespace engine::ui {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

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
