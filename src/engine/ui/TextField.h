#pragma once

// A node that shows a text in its box: UTF-8 in a font and size, a colour, aligned in the box
// and, when wrapping, broken into lines at the box's width (TextLayout). The node's fill colour
// and texture are drawn behind the text; the text is not cut at the box's edges.

#include <memory>
#include <string>

#include "engine/Font.h"
#include "engine/ui/Node.h"
#include "engine/ui/TextLayout.h"

namespace engine::ui {

class TextField : public Node {
public:
    TextField() { name = "TextField"; }

    Color textColor{1, 1, 1, 1};

    const std::string& text() const { return text_; }
    void SetText(std::string text);
    int fontSize() const { return format_.size; }
    void SetFontSize(int size);  // within Font::kMinSize..kMaxSize
    AlignType align() const { return format_.align; }
    void SetAlign(AlignType align);
    VertAlignType verticalAlign() const { return format_.verticalAlign; }
    void SetVerticalAlign(VertAlignType align);
    bool wordWrap() const { return format_.wordWrap; }
    void SetWordWrap(bool wrap);
    // None: the default font.
    const std::shared_ptr<Font>& font() const { return format_.font; }
    void SetFont(std::shared_ptr<Font> font);

    // The text laid out in the box: anew after a change of the text, its format or the size, on
    // the first look or draw after it.
    const TextLayout& layout() const;

    void Draw(Canvas& canvas, const Placement& at) const override;
    void Dispose() override;

private:
    std::string text_;
    TextFormat format_;
    mutable TextLayout layout_;
    mutable bool stale_ = true;
    mutable float laidWidth_ = 0, laidHeight_ = 0;
    mutable bool laidFontGone_ = false;  // the font's bundle was unloaded: the default serves
};

}  // namespace engine::ui
