/*
 * Keeps a text's layout between draws. Setters record the new value and set stale_; the work waits
 * until layout() is next called, by Draw or by another caller. layout() also compares the box's
 * size and the font's state with those it last used, since these can change without a setter here.
 */
#include "engine/ui/TextField.h"

#include <algorithm>

namespace engine::ui {

void TextField::SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    stale_ = true;
}

void TextField::SetFontSize(int size) {
    format_.size = std::clamp(size, Font::kMinSize, Font::kMaxSize);
    stale_ = true;
}

void TextField::SetAlign(AlignType align) {
    format_.align = align;
    stale_ = true;
}

void TextField::SetVerticalAlign(VertAlignType align) {
    format_.verticalAlign = align;
    stale_ = true;
}

void TextField::SetWordWrap(bool wrap) {
    format_.wordWrap = wrap;
    stale_ = true;
}

void TextField::SetFont(std::shared_ptr<Font> font) {
    format_.font = std::move(font);
    stale_ = true;
}

const TextLayout& TextField::layout() const {
    // An unloaded font makes LayOutText choose another one. Remembering the flag redoes the layout
    // once for that, not on every draw.
    const bool fontGone = format_.font && format_.font->IsDestroyed();
    if (stale_ || laidWidth_ != width() || laidHeight_ != height() || laidFontGone_ != fontGone) {
        layout_ = LayOutText(text_, format_, width(), height());
        laidWidth_ = width(), laidHeight_ = height(), laidFontGone_ = fontGone;
        stale_ = false;
    }
    return layout_;
}

void TextField::Draw(Canvas& canvas, const Placement& at) const {
    if (!visible()) return;
    const Placement placed = PlacedIn(at);
    DrawSelf(canvas, placed);
    if (!text_.empty() && textColor.a > 0) canvas.DrawTextLayout(layout(), placed, textColor);
}

void TextField::Dispose() {
    Node::Dispose();
    layout_ = {};
    format_.font.reset();
}

}  // namespace engine::ui
