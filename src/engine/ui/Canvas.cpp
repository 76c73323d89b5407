/*
 * Measures overlay text first, so that the optional backing box can be filled to the layout's size
 * before the runs are drawn over it unscaled.
 */
#include "engine/ui/Canvas.h"

namespace engine::ui {

void Canvas::DrawText(std::string_view text, Vector2 at, const TextStyle& style) {
    TextFormat format;
    format.size = style.fontSize > 0 ? style.fontSize : kDefaultFontSize;
    const TextLayout layout = LayOutText(text, format, 0, 0);
    if (layout.lines.empty()) return;
    if (style.background) FillRect(Rect{at.x, at.y, layout.width, layout.height}, Color{0, 0, 0, 0.6f});
    DrawTextLayout(layout, Placement{at, {1, 1}}, style.textColor);
}

}  // namespace engine::ui
