// Script rows of UI.TextField.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/ui/TextField.h"
#include "script/Binding.h"
#include "ui/Bindings.h"

namespace vell::bind {

using engine::Font;
using engine::ui::AlignType;
using engine::ui::TextField;
using engine::ui::VertAlignType;

namespace {

// Gives the name that ReadAlign accepts for the same value, so a script can write back what it
// read. Whatever is neither Left nor Center reads as "right".
std::string AlignName(AlignType a) { return a == AlignType::Left ? "left" : a == AlignType::Center ? "center" : "right"; }

// The match is exact and case-sensitive: "Left" or an empty string throws. As the setter calls
// this before SetAlign, a wrong name leaves the field's alignment as it was.
AlignType ReadAlign(const std::string& name) {
    const std::string_view n = name;
    if (n == "left") return AlignType::Left;
    if (n == "center") return AlignType::Center;
    if (n == "right") return AlignType::Right;
    throw std::invalid_argument("align is 'left', 'center' or 'right', not '" + name + "'");
}

// Pairs with ReadVertical; the middle value is "middle" here, not "center" as for the horizontal
// one.
std::string VerticalName(VertAlignType a) {
    return a == VertAlignType::Top ? "top" : a == VertAlignType::Middle ? "middle" : "bottom";
}

// Same rules as ReadAlign, with its own three names.
VertAlignType ReadVertical(const std::string& name) {
    if (name == "top") return VertAlignType::Top;
    if (name == "middle") return VertAlignType::Middle;
    if (name == "bottom") return VertAlignType::Bottom;
    throw std::invalid_argument("verticalAlign is 'top', 'middle' or 'bottom', not '" + name + "'");
}

}  // namespace

// TextField names Node as its base, so BindNode should have run first, as it does in RegisterAll.
void BindTextField(Registry& reg) {
    auto text = reg.Class<TextField, engine::ui::Node>("UI.TextField");
    text.Constructor([] { return std::make_shared<TextField>(); });
    text.Property("text", &TextField::text, [](TextField& t, std::string v) { t.SetText(std::move(v)); });
    // Both limits are allowed. A size beyond them throws instead of being clamped, and the old
    // size stays.
    text.Property("fontSize", &TextField::fontSize, [](TextField& t, int32_t size) {
        if (size < Font::kMinSize || size > Font::kMaxSize)
            throw std::out_of_range("fontSize " + std::to_string(size) + " is outside " +
                                    std::to_string(Font::kMinSize) + ".." + std::to_string(Font::kMaxSize));
        t.SetFontSize(size);
    });
    text.Field("textColor", &TextField::textColor);
    text.Property(
        "align", [](const TextField& t) { return AlignName(t.align()); },
        [](TextField& t, std::string v) { t.SetAlign(ReadAlign(v)); });
    text.Property(
        "verticalAlign", [](const TextField& t) { return VerticalName(t.verticalAlign()); },
        [](TextField& t, std::string v) { t.SetVerticalAlign(ReadVertical(v)); });
    text.Property("wordWrap", &TextField::wordWrap, [](TextField& t, bool v) { t.SetWordWrap(v); });
    text.Property("font", &TextField::font, [](TextField& t, std::shared_ptr<Font> f) { t.SetFont(std::move(f)); });
    // Measures the laid-out text, as do the two rows below, and not the node's own width and
    // height.
    text.Property("textWidth", [](const TextField& t) { return t.layout().width; });
    text.Property("textHeight", [](const TextField& t) { return t.layout().height; });
    text.Property("numLines", [](const TextField& t) { return static_cast<int32_t>(t.layout().lines.size()); });
}

}  // namespace vell::bind
