#pragma once

// What the display tree and the overlays draw on. The window implements it; the headless
// engine has none, so nothing is drawn there.

#include <memory>
#include <string_view>

#include "engine/Texture.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/TextLayout.h"

namespace engine::ui {

// How an overlay's text looks.
struct TextStyle {
    bool background = true;  // draw a box behind the text
    Color textColor{0, 0, 0, 1};
    int fontSize = 0;  // 0: the default size
};

class Canvas {
public:
    static constexpr int kDefaultFontSize = 16;

    virtual ~Canvas() = default;
    // Stage coordinates, in pixels from the top-left corner.
    virtual void FillRect(const Rect& rect, Color color) = 0;
    virtual void DrawTexture(const std::shared_ptr<Texture2D>& texture, const Rect& rect) = 0;
    // Draws the runs of a layout whose box has its top-left corner at `box.offset`, scaled.
    virtual void DrawTextLayout(const TextLayout& layout, const Placement& box, Color color) = 0;

    // One line in the default font, `at` its top-left corner (overlays).
    void DrawText(std::string_view text, Vector2 at, const TextStyle& style);
};

}  // namespace engine::ui
