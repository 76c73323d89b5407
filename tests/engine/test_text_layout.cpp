// Text laid out in a box with no window open: lines broken where Unicode allows at the box's
// width, lines aligned in the box, each character in a font that has it, fonts from bytes and
// from Resources/, and a text field that lays out anew when its box changes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/Font.h"
#include "engine/Log.h"
#include "engine/ui/TextField.h"
#include "engine/ui/TextLayout.h"
#include "support/TempApp.h"

using namespace engine;
using namespace engine::ui;

namespace {

using V = std::vector<std::string>;

std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// DejaVu Sans Mono, beside the default font: every character as wide as the next.
std::shared_ptr<Font> Mono() {
    return Font::FromBytes("Mono", FileBytes(std::filesystem::path(VELL_UI_FONT).parent_path() / "DejaVuSansMono.ttf"));
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetStderr(false);
        logId = Log::Subscribe([this](const std::string& t, const std::string&, LogType k) {
            if (k != LogType::Log) errors.push_back(t);
        });
    }
    void TearDown() override { Log::Unsubscribe(logId); }

    static float Width(const std::string& text) { return LayOutText(text, {}, 0, 0).width; }
    static V Lines(const TextLayout& layout) {
        V out;
        for (const auto& l : layout.lines) out.push_back(l.text);
        return out;
    }

    std::vector<std::string> errors;
    int logId = 0;
};

}  // namespace

TEST_F(TextLayoutTest, WrapsWhereLinesMayBreakWithinTheBox) {
    struct Case {
        std::string text;
        std::string fits;  // what the box is just wide enough for
        V lines;
    };
    const std::vector<Case> cases = {
        {"aaa bbb ccc", "aaa bbb", {"aaa bbb", "ccc"}},
        {"aaa aaa aaa", "aaa", {"aaa", "aaa", "aaa"}},
        // Between ideographs, but never before a closing full stop.
        {"你好世界你好", "你好世", {"你好世", "界你好"}},
        {"你好。世界", "你好", {"你", "好。", "世界"}},
        // A word wider than the box breaks at its edge.
        {"abcdefgh", "abcd", {"abcd", "efgh"}},
        // Line feeds end lines with or without wrapping room; a blank line stays.
        {"one\n\ntwo three", "two three", {"one", "", "two three"}},
    };
    for (const Case& c : cases) {
        TextFormat f;
        f.wordWrap = true;
        const float box = Width(c.fits) + 1;
        const TextLayout layout = LayOutText(c.text, f, box, 0);
        EXPECT_EQ(Lines(layout), c.lines) << c.text << " in " << box << " px";
        float y = 0;
        for (const auto& l : layout.lines) {
            EXPECT_LE(l.width, box) << c.text;
            EXPECT_EQ(l.y, y) << c.text;  // each below the one before
            EXPECT_GT(l.height, 0) << c.text;
            y += l.height;
        }
        EXPECT_EQ(layout.height, y);
    }
    // Without wrapping, only line feeds end lines.
    EXPECT_EQ(Lines(LayOutText("aaa bbb ccc\nd", {}, 10, 0)), (V{"aaa bbb ccc", "d"}));
    EXPECT_TRUE(LayOutText("", {}, 100, 100).lines.empty());
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TextLayoutTest, LinesAreAlignedInTheBoxOnWholePixels) {
    const float w = Width("Hi"), wide = Width("Hi there");
    struct Case {
        AlignType align;
        VertAlignType vertical;
        float x, y;  // of the first line, "Hi"
    };
    TextFormat f;
    const float h = LayOutText("Hi\nHi there", f, 0, 0).height;
    for (const Case& c : {Case{AlignType::Left, VertAlignType::Top, 0, 0},
                          Case{AlignType::Center, VertAlignType::Middle, std::floor((201 - w) / 2), std::floor((101 - h) / 2)},
                          Case{AlignType::Right, VertAlignType::Bottom, 201 - w, 101 - h}}) {
        f.align = c.align;
        f.verticalAlign = c.vertical;
        const TextLayout layout = LayOutText("Hi\nHi there", f, 201, 101);
        ASSERT_EQ(layout.lines.size(), 2u);
        EXPECT_EQ(layout.lines[0].x, c.x);
        EXPECT_EQ(layout.lines[0].y, c.y);
        // Each line on its own: the wider one starts further left unless both start at the edge.
        const float second = c.align == AlignType::Left ? 0 : c.align == AlignType::Center ? std::floor((201 - wide) / 2) : 201 - wide;
        EXPECT_EQ(layout.lines[1].x, second);
        // The runs go where their lines are.
        EXPECT_EQ(layout.runs.front().x, layout.lines[0].x);
        EXPECT_EQ(layout.runs.back().x, layout.lines[1].x);
        EXPECT_GE(layout.runs.back().y, layout.lines[1].y);
    }
}

TEST_F(TextLayoutTest, EachCharacterIsSetInAFontThatHasIt) {
    TextFormat f;
    f.font = Mono();
    const TextLayout layout = LayOutText("iiii WWWW 你好!", f, 0, 0);
    ASSERT_EQ(layout.runs.size(), 3u);
    EXPECT_EQ(layout.runs[0].font, f.font);
    EXPECT_EQ(layout.runs[0].text, "iiii WWWW ");
    EXPECT_EQ(layout.runs[1].font, Font::Fallback());  // neither DejaVu has Chinese
    EXPECT_EQ(layout.runs[1].text, "你好");
    EXPECT_EQ(layout.runs[2].font, f.font);
    EXPECT_EQ(layout.runs[2].x, layout.runs[1].x + layout.runs[1].width);
    // The chosen font measures: as wide as each other in the monospaced font (but for the
    // rounding of each advance), not in the default.
    EXPECT_NEAR(LayOutText("iiii", f, 0, 0).width, LayOutText("WWWW", f, 0, 0).width, 2);
    EXPECT_LT(Width("iiii") * 1.5f, Width("WWWW"));
    EXPECT_TRUE(errors.empty());

    // Bytes that are no font: the default serves, said once.
    f.font = Font::FromBytes("Broken", "not a font");
    EXPECT_EQ(LayOutText("iiii", f, 0, 0).width, Width("iiii"));
    EXPECT_EQ(LayOutText("WWWW", f, 0, 0).width, Width("WWWW"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Font Broken: cannot be read"), std::string::npos) << errors[0];
    // Malformed UTF-8 shows as a replacement character.
    EXPECT_EQ(Lines(LayOutText("a\xff" "b", {}, 0, 0)), (V{"a\xEF\xBF\xBD" "b"}));
}

TEST_F(TextLayoutTest, FontsComeFromResourcesByNameOrSayWhatWasLookedFor) {
    vell::test::TempApp app;
    vell::test::TempApp::Write(app.resources() / "fonts/Mono.ttf",
                               FileBytes(std::filesystem::path(VELL_UI_FONT).parent_path() / "DejaVuSansMono.ttf"));
    for (const char* name : {"fonts/Mono", "fonts/Mono.ttf"}) {
        auto font = Font::FromResources(name);
        ASSERT_NE(font, nullptr) << name;
        EXPECT_EQ(font->name, "Mono");
        TextFormat f;
        f.font = font;
        EXPECT_NEAR(LayOutText("iiii", f, 0, 0).width, LayOutText("WWWW", f, 0, 0).width, 2);
    }
    EXPECT_EQ(Font::FromResources("fonts/Missing"), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no font fonts/Missing (.ttf, .otf or .ttc) in " + app.resources().string()),
              std::string::npos)
        << errors[0];
}

TEST_F(TextLayoutTest, ATextFieldLaysOutAnewWhenItsTextFormatOrBoxChanges) {
    auto t = std::make_shared<TextField>();
    t->SetText("aaa aaa aaa");
    t->SetWordWrap(true);
    t->SetSize(Width("aaa aaa aaa") + 1, 50);
    EXPECT_EQ(t->layout().lines.size(), 1u);
    t->SetSize(Width("aaa") + 1, 50);
    EXPECT_EQ(t->layout().lines.size(), 3u);
    t->SetWordWrap(false);
    EXPECT_EQ(t->layout().lines.size(), 1u);
    const float before = t->layout().width;
    t->SetFontSize(40);
    EXPECT_GT(t->layout().width, before * 1.5f);
    t->SetAlign(AlignType::Right);
    EXPECT_EQ(t->layout().lines[0].x, t->width() - t->layout().width);
    t->SetText("a");
    EXPECT_EQ(t->layout().lines[0].text, "a");
}
