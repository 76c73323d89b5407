// The SDL window through SDL's offscreen driver: mouse events from SDL's queue drive a drag
// that a script receives, and the window's pictures show what the toolkit drew.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/ToolBar.h"
#include "engine/Loop.h"
#include "engine/ui/Root.h"
#include "engine/ui/Stage.h"
#include "engine/window/Window.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "support/ShellTest.h"
#include "ui/DragGObjManager.h"

using namespace vell;
using engine::Color;

namespace {

// Each test gets its own 320 x 240 offscreen window. The stage, the drag manager and the loop are
// singletons, so they are reset on both sides of a test; otherwise nodes or a drag left by one
// test would show up in the pictures of the next.
class WindowTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // This has to be set before the window is opened, because SDL picks its video driver when
        // its video part starts. The final 1 replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock();
        engine::ui::Stage::Inst().Reset();
        DragGObjManager::ResetForTests();
        engine::WindowSettings s;
        s.offscreen = true;
        s.width = 320;
        s.height = 240;
        std::string error;
        window = engine::Window::Open(s, error);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use `window`
        // without checking it. TearDown still runs then, and resetting an empty pointer does
        // nothing.
        ASSERT_NE(window, nullptr) << error;
    }
    void TearDown() override {
        window.reset();
        engine::ui::Stage::Inst().Reset();
        DragGObjManager::ResetForTests();
        engine::Loop::Get().Reset();
        ShellTest::TearDown();
    }
    // Every chunk runs in the same Lua state with no arguments and no results. A later chunk
    // therefore sees an earlier one only through globals, such as `dropped` or `redLines`; a
    // `local` is lost when its chunk ends.
    void Run(const char* code) {
        lua_State* L = LuaMgr::Inst().luaEnv();
        LoadChunk(L, code, "screen.lua");
        PCall(L, 0, 0);
    }
    // The event only waits in SDL's queue; the tests run a frame afterwards to have it handled.
    // Any type other than motion is filled in as a left-button event, so pass only button down or
    // up besides motion.
    static void Mouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative number on error, so a dropped event fails here too. The ASSERT leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // The tolerance of 0.02 is about five steps of an 8-bit channel (0.02 x 255 = 5.1), which
    // absorbs rounding but keeps the test colours apart.
    static bool Near(Color a, Color b) {
        auto close = [](float x, float y) { return std::abs(x - y) < 0.02f; };
        return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
    }

    std::unique_ptr<engine::Window> window;
};

// These repeat the colours given to the nodes in the Lua chunk below and must change together with
// them. The background is what shows where no node is drawn.
constexpr Color kBackground{0, 0, 0, 1}, kIcon{1, 0, 0, 1}, kSlot{0, 0, 1, 1}, kAgent{1, 1, 0, 1};

}  // namespace

TEST_F(WindowTest, MouseDragReachesTheScriptAndTheScreenshotShowsTheAgent) {
    Run(R"(
        local C = Engine.Color
        local root = UI.Root.inst
        slot = UI.Container()
        slot:SetXY(200, 80); slot:SetSize(80, 80); slot.color = C(0, 0, 1, 1)
        root:AddChild(slot)
        local icon = UI.Node()
        icon:SetXY(20, 90); icon:SetSize(60, 60); icon.color = C(1, 0, 0, 1); icon.draggable = true
        root:AddChild(icon)
        local agent = UI.Node()
        agent.color = C(1, 1, 0, 1)
        icon:AddEventListener('onDragStart', function(ctx)
            ctx:PreventDefault()
            UI.DragGObjManager.inst:StartDrag(icon, agent, { item = 'gem' }, ctx.touchId)
        end)
        slot:AddEventListener('onDrop', function(ctx) dropped = ctx.data.item end)
    )");
    engine::Loop::Get().Frame();
    // The press at (50, 120) is inside the icon, which covers 20..80 by 90..150. The move of 50
    // pixels that follows turns it into a drag, whose onDragStart cancels the default and starts
    // the agent's drag. All three events are queued before one frame.
    Mouse(SDL_MOUSEMOTION, 50, 120);
    Mouse(SDL_MOUSEBUTTONDOWN, 50, 120);
    Mouse(SDL_MOUSEMOTION, 100, 120);
    engine::Loop::Get().Frame();
    // This point is inside the slot, which covers 200..280 by 80..160.
    Mouse(SDL_MOUSEMOTION, 235, 125);
    engine::Loop::Get().Frame();

    auto shot = window->Capture();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->width, 320);
    EXPECT_EQ(shot->height, 240);
    // The 100 x 100 agent is centred on the pointer, over the slot; the icon stays where it was.
    EXPECT_TRUE(Near(shot->GetPixel(235, 125), kAgent));
    // Centred on (235, 125), the agent begins at (185, 75). This pixel is just inside that corner
    // and outside the slot, so only the agent can colour it; the next one, at x = 184, is just
    // left of the edge.
    EXPECT_TRUE(Near(shot->GetPixel(186, 76), kAgent));
    EXPECT_TRUE(Near(shot->GetPixel(184, 125), kBackground));
    EXPECT_TRUE(Near(shot->GetPixel(25, 95), kIcon));
    EXPECT_TRUE(Near(shot->GetPixel(300, 200), kBackground));
    std::filesystem::path file = app.root() / "shot.png";
    std::string error;
    ASSERT_TRUE(shot->SavePng(file, error)) << error;
    auto back = engine::Texture2D::Load(file);
    ASSERT_NE(back, nullptr);
    // PNG is lossless, so the pixels must come back exactly equal, without the tolerance of Near.
    EXPECT_EQ(back->pixels, shot->pixels);

    Mouse(SDL_MOUSEBUTTONUP, 235, 125);
    engine::Loop::Get().Frame();
    // `dropped` was set by onDrop from the table handed to StartDrag, so this follows the data
    // through the whole drag.
    Run("assert(dropped == 'gem', 'onDrop was not called')");
    shot = window->Capture();
    EXPECT_TRUE(Near(shot->GetPixel(235, 125), kSlot));  // the agent is gone from the screen
}

TEST_F(WindowTest, ToolBarShowsItsRateInGreenInTheTopLeftCorner) {
    ToolBar::RunToolBar();
    for (int i = 0; i < 10; ++i) engine::Loop::Get().Frame();
    auto shot = window->Capture();
    ASSERT_NE(shot, nullptr);
    int green = 0, elsewhere = 0;
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) {
            const Color c = shot->GetPixel(x, y);
            // The strict limits count only nearly pure green, leaving out blended glyph edges. The
            // conditional selects which of the two counters is incremented.
            if (c.g > 0.9f && c.r < 0.1f && c.b < 0.1f) (x < 240 && y < 50 ? green : elsewhere)++;
        }
    EXPECT_GT(green, 100);  // glyphs of a 40-pixel text
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(Near(shot->GetPixel(319, 0), kBackground));  // no box behind it
}

TEST_F(WindowTest, TextIsDrawnInItsColourInsideItsBoxOnly) {
    // A red text wrapped onto two lines in the top-left quarter, a green Chinese one centred in
    // the lower right one.
    Run(R"(
        local C = Engine.Color
        local root = UI.Root.inst
        local red = UI.TextField()
        red:SetXY(10, 10); red:SetSize(150, 100)
        red.text = 'Hello wrapped world'; red.fontSize = 20; red.wordWrap = true
        red.textColor = C(1, 0, 0, 1)
        root:AddChild(red)
        redLines, redLineHeight = red.numLines, red.textHeight / red.numLines
        local green = UI.TextField()
        green:SetXY(170, 130); green:SetSize(140, 100)
        green.text = '你好'; green.fontSize = 40; green.align = 'center'; green.verticalAlign = 'middle'
        green.textColor = C(0, 1, 0, 1)
        root:AddChild(green)
        greenWidth = green.textWidth
    )");
    engine::Loop::Get().Frame();
    // Two full-width characters at font size 40 take about 80 pixels, hence the limits of 60 and
    // 100.
    Run("assert(redLines == 2, 'lines: ' .. redLines) assert(greenWidth > 60 and greenWidth < 100, greenWidth)");

    auto shot = window->Capture();
    ASSERT_NE(shot, nullptr);
    // Pixels of each colour, inside and outside each box; the rows the red text reaches.
    int red = 0, green = 0, stray = 0, lowestRed = 0;
    int greenLeft = 0, greenRight = 0;  // the halves of the green text: two different glyphs
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) {
            const Color c = shot->GetPixel(x, y);
            // On black, a partly covered edge pixel is a darker shade of the text colour. The
            // limit of 0.5 keeps those at least about half covered, while the other channel must
            // stay near zero.
            const bool isRed = c.r > 0.5f && c.g < 0.1f, isGreen = c.g > 0.5f && c.r < 0.1f;
            if (isRed && x >= 10 && x < 160 && y >= 10 && y < 110) {
                ++red;
                lowestRed = std::max(lowestRed, y);
            } else if (isGreen && x >= 170 && x < 310 && y >= 130 && y < 230) {
                // The box runs from 170 to 310, so its middle, 240, falls between the two centred
                // characters.
                ++green;
                (x < 240 ? greenLeft : greenRight)++;
            } else if (isRed || isGreen) {
                // Colour outside its own box counts as stray, even when it lands in the box of the
                // other text.
                ++stray;
            }
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(green, 200);
    EXPECT_EQ(stray, 0);
    EXPECT_GT(lowestRed, 10 + 20) << "the second line is drawn below the first";
    EXPECT_GT(greenLeft, 50);
    EXPECT_GT(greenRight, 50);
    EXPECT_NE(greenLeft, greenRight) << "two different characters, not two missing-glyph boxes";
}

TEST_F(WindowTest, TextFieldRefusesFormatsItDoesNotKnow) {
    // Each row holds a property, a refused value and part of the expected message. 'middle' and
    // 'center' are each valid for the other alignment property, so mixing them up is covered. The
    // search is plain text because the dots in '1..512' would be wildcards in a Lua pattern.
    // Afterwards the defaults must be unchanged.
    Run(R"(
        local t = UI.TextField()
        for _, bad in ipairs({
            { 'align', 'middle', "align is 'left', 'center' or 'right', not 'middle'" },
            { 'verticalAlign', 'center', "verticalAlign is 'top', 'middle' or 'bottom', not 'center'" },
            { 'fontSize', 0, 'fontSize 0 is outside 1..512' },
        }) do
            local ok, err = pcall(function() t[bad[1]] = bad[2] end)
            assert(not ok and err:find(bad[3], 1, true), tostring(err))
        end
        assert(t.align == 'left' and t.verticalAlign == 'top' and t.fontSize == 20)
        assert(Engine.Font.Load('NoSuchFont') == nil)
    )");
}
