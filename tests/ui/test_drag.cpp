// The drag manager: drags with an agent and drops on objects that listen for "onDrop", from
// host code and from scripts.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Loop.h"
#include "engine/ui/Container.h"
#include "engine/ui/Root.h"
#include "engine/ui/Stage.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "support/ShellTest.h"
#include "ui/DragGObjManager.h"

using namespace vell;
using engine::ui::Container;
using engine::ui::EventContext;
using engine::ui::Node;
using engine::ui::Root;
using engine::ui::Stage;
using engine::ui::TouchPhase;
using engine::ui::Vector2;

namespace {

using V = std::vector<std::string>;

constexpr Vector2 kOnIcon{60, 60}, kOnInner{500, 200}, kNowhere{800, 500};

class DragTest : public test::ShellTest {
public:  // the table's steps take the fixture as a parameter
    void SetUp() override {
        ShellTest::SetUp();
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock();
        Stage::Inst().Reset();
        DragGObjManager::ResetForTests();
        drops.clear();
        Root& root = Root::Inst();
        // A panel listening for drops, with a nested object that does not.
        panel = Make<Container>("Panel", 400, 100, 200, 200);
        inner = Make<Container>("Inner", 50, 50, 100, 100);
        root.AddChild(panel);
        panel->AddChild(inner);
        panel->AddEventListener("onDrop", this, [this](EventContext& ctx) {
            drops.push_back(std::any_cast<std::string>(ctx.data) + "/" + (ctx.initiator ? ctx.initiator->name : "none") +
                            "@" + ctx.sender->name);
        });
        icon = Make<Node>("Icon", 50, 50, 50, 50);
        other = Make<Node>("Other", 50, 150, 50, 50);
        root.AddChild(icon);
        root.AddChild(other);
        a = Make<Node>("A", 0, 0, 10, 10);
        b = Make<Node>("B", 0, 0, 10, 10);
    }
    void TearDown() override {
        Stage::Inst().Reset();
        DragGObjManager::ResetForTests();
        engine::Loop::Get().Reset();
        ShellTest::TearDown();
    }

    template <class T>
    static std::shared_ptr<T> Make(const char* name, float x, float y, float w, float h) {
        auto n = std::make_shared<T>();
        n->name = name;
        n->SetXY(x, y);
        n->SetSize(w, h);
        return n;
    }
    static void Touch(TouchPhase phase, int id, Vector2 at) { Stage::Inst().HandleTouch({phase, id, at}); }
    static bool InRoot(const std::shared_ptr<Node>& n) { return n->parent() == &Root::Inst(); }
    DragGObjManager& manager() { return *DragGObjManager::inst(); }
    void Start(const std::shared_ptr<Node>& source, const std::shared_ptr<Node>& agent, const char* data, int id) {
        manager().StartDrag(source, agent, std::string(data), id);
    }

    std::shared_ptr<Container> panel, inner;
    std::shared_ptr<Node> icon, other, a, b;
    V drops;
};

}  // namespace

TEST_F(DragTest, DragCases) {
    struct Case {
        const char* what;
        std::function<void(DragTest&)> run;
        V drops;
        bool agentVisible;  // agent A once it is over
    } cases[] = {
        {"dropped on an object inside the listener",
         [](DragTest& t) {
             Touch(TouchPhase::Begin, 1, kOnIcon);
             t.Start(t.icon, t.a, "gem", 1);
             Touch(TouchPhase::Move, 1, kOnInner);
             EXPECT_EQ((Vector2{t.a->x(), t.a->y()}), kOnInner);
             Touch(TouchPhase::End, 1, kOnInner);
             EXPECT_EQ(Root::Inst().focus(), t.panel);
         },
         {"gem/Icon@Panel"},
         true},
        {"dropped where nobody listens",
         [](DragTest& t) {
             t.Start(t.icon, t.a, "gem", 1);
             Touch(TouchPhase::End, 1, kNowhere);
         },
         {},
         false},
        {"restarted with the same agent: the drag goes on as it was",
         [](DragTest& t) {
             t.Start(t.icon, t.a, "gem", 1);
             t.a->SetTouchable(true);
             t.a->SetSize(5, 5);
             t.Start(t.other, t.a, "ruby", 2);
             EXPECT_FALSE(t.a->touchable());
             EXPECT_EQ(t.a->width(), 100);
             Touch(TouchPhase::End, 2, kOnInner);  // not the drag's touch
             EXPECT_TRUE(t.manager().dragging());
             Touch(TouchPhase::End, 1, kOnInner);
         },
         {"gem/Icon@Panel"},
         true},
        {"another agent mid-drag: the old drag is cancelled, its end does nothing",
         [](DragTest& t) {
             t.Start(t.icon, t.a, "gem", 1);
             t.Start(t.other, t.b, "ruby", 2);
             EXPECT_FALSE(InRoot(t.a));
             EXPECT_TRUE(InRoot(t.b));
             t.a->DispatchEvent("onDragEnd");
             Touch(TouchPhase::End, 1, kOnInner);
             EXPECT_TRUE(t.manager().dragging());
             Touch(TouchPhase::End, 2, kOnInner);
             EXPECT_FALSE(InRoot(t.b));
         },
         {"ruby/Other@Panel"},
         false},
        {"another agent after a drop: the old agent, placed in a slot, stays there",
         [](DragTest& t) {
             t.Start(t.icon, t.a, "gem", 1);
             Touch(TouchPhase::End, 1, kOnInner);
             t.panel->AddChild(t.a);
             t.Start(t.other, t.b, "ruby", 2);
             EXPECT_EQ(t.a->parent(), t.panel.get());
             EXPECT_TRUE(t.a->visible());
             Touch(TouchPhase::End, 2, kOnInner);
         },
         {"gem/Icon@Panel", "ruby/Other@Panel"},
         true},
        {"cancelled, then a drag end",
         [](DragTest& t) {
             t.Start(t.icon, t.a, "gem", 1);
             t.manager().Cancel();
             EXPECT_FALSE(t.a->dragging());
             EXPECT_FALSE(t.manager()._sourceData.has_value());
             EXPECT_EQ(t.manager()._source.lock(), t.icon);  // kept until the next drag
             t.a->DispatchEvent("onDragEnd");
             Touch(TouchPhase::End, 1, kOnInner);
             t.manager().Cancel();  // nothing in progress: nothing happens
         },
         {},
         false},
        {"agent disposed mid-drag: no agent, and the next drag works",
         [](DragTest& t) {
             t.Start(t.icon, t.a, "gem", 1);
             t.a->Dispose();
             EXPECT_FALSE(t.manager().dragging());
             EXPECT_EQ(t.manager().dragAgent(), nullptr);
             Touch(TouchPhase::End, 1, kOnInner);
             t.Start(t.icon, t.b, "ruby", 1);
             Touch(TouchPhase::End, 1, kOnInner);
         },
         {"ruby/Icon@Panel"},
         true},
        {"source disposed mid-drag: dropped without an initiator",
         [](DragTest& t) {
             t.Start(t.icon, t.a, "gem", 1);
             t.icon->Dispose();
             Touch(TouchPhase::End, 1, kOnInner);
         },
         {"gem/none@Panel"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.run(*this);
        EXPECT_EQ(drops, c.drops);
        EXPECT_FALSE(manager().dragging());
        EXPECT_FALSE(InRoot(a));
        if (!a->isDisposed()) {
            EXPECT_EQ(a->visible(), c.agentVisible);
        }
        EXPECT_FALSE(manager()._sourceData.has_value());
    }
}

TEST_F(DragTest, StartDragPreparesTheAgentUnderTheTouch) {
    EXPECT_FALSE(manager().dragging());  // before any drag
    EXPECT_THROW(manager().StartDrag(icon, nullptr, std::string("gem"), 0), std::invalid_argument);
    EXPECT_EQ(manager().dragAgent(), nullptr);

    Touch(TouchPhase::Move, 0, {300, 250});  // the mouse
    a->SetVisible(false);
    Start(icon, a, "gem", 0);
    Start(icon, a, "gem", 0);
    EXPECT_TRUE(manager().dragging());
    EXPECT_EQ(manager().dragAgent(), a);
    EXPECT_EQ(a->name, "DragDropAgent");
    EXPECT_EQ(a->home().get(), &Root::Inst());
    EXPECT_FALSE(a->touchable());
    EXPECT_TRUE(a->draggable);
    EXPECT_TRUE(a->visible());
    EXPECT_EQ((Vector2{a->width(), a->height()}), (Vector2{100, 100}));
    EXPECT_EQ(a->sortingOrder(), INT_MAX);
    EXPECT_EQ(Root::Inst().children().back(), a);
    // Centred on the pointer.
    EXPECT_EQ(a->LocalToGlobal({50, 50}), (Vector2{300, 250}));
    EXPECT_TRUE(a->dragging());
    // Its drag-end handler is there once, however often it is prepared.
    a->RemoveEventListener("onDragEnd", &manager());
    EXPECT_FALSE(a->HasEventListeners("onDragEnd"));
}

namespace {

// A script builds the screen and drives the drag; the host runs frames.
constexpr const char* kScreen = R"(
    local root = UI.Root.inst
    slot = UI.Container()
    slot.name = 'Slot'
    slot:SetXY(400, 100); slot:SetSize(200, 200)
    root:AddChild(slot)
    local hole = UI.Node()
    hole:SetSize(100, 100)
    slot:AddChild(hole)
    icon = UI.Node()
    icon.name = 'Icon'
    icon:SetSize(50, 50); icon.draggable = true
    root:AddChild(icon)
    agent = UI.Node()
    payload = { item = 'gem' }
    local calls = 0
    local function onDrop(ctx)
        calls = calls + 1
        got = { type = ctx.type, sender = ctx.sender, initiator = ctx.initiator, data = ctx.data, calls = calls }
    end
    slot:AddEventListener('onDrop', onDrop)
    slot:AddEventListener('onDrop', onDrop)  -- counts once
    icon:AddEventListener('onDragStart', function(ctx)
        ctx:PreventDefault()
        UI.DragGObjManager.inst:StartDrag(icon, agent, payload, ctx.touchId)
    end)
    input = UI.ScriptedInput()
    UI.Stage.inst:AddInput(input)
    input:Begin(1, 10, 10)
    input:Move(1, 450, 150)
)";

}  // namespace

TEST_F(DragTest, ScriptsDragAndReceiveTheDrop) {
    lua_State* L = LuaMgr::Inst().luaEnv();
    auto run = [&](const char* code) {
        LoadChunk(L, code, "screen.lua");
        PCall(L, 0, 0);
    };
    run(kScreen);
    engine::Loop::Get().Frame();
    run(R"(
        assert(UI.DragGObjManager.inst.dragging, 'dragging')
        assert(UI.DragGObjManager.inst.dragAgent == agent)
        assert(not icon.dragging and agent.dragging)
        input:End(1, 450, 150)
    )");
    engine::Loop::Get().Frame();
    run(R"(
        assert(got, 'no drop')
        assert(got.type == 'onDrop' and got.sender == slot and got.initiator == icon, 'context')
        assert(got.data == payload and got.calls == 1, 'payload')
        assert(agent.parent == nil and agent.visible)
        assert(UI.Root.inst.focus == slot)
    )");
}

TEST_F(DragTest, ScriptErrorsChangeNothing) {
    lua_State* L = LuaMgr::Inst().luaEnv();
    auto error = [&](const char* code) {
        try {
            LoadChunk(L, code, "bad.lua");
            PCall(L, 0, 0);
        } catch (const LuaError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const std::string startDrag = "invalid arguments to UI.DragGObjManager.StartDrag!";
    EXPECT_EQ(error("UI.DragGObjManager.inst:StartDrag(UI.Node(), nil, {}, 0)"), startDrag);
    EXPECT_EQ(error("local gone = UI.Node(); gone:Dispose(); UI.DragGObjManager.inst:StartDrag(nil, gone, 1, 0)"),
              startDrag);
    EXPECT_FALSE(manager().dragging());
    EXPECT_EQ(manager().dragAgent(), nullptr);
    EXPECT_EQ(Root::Inst().numChildren(), 3);  // the fixture's own
    EXPECT_EQ(error("UI.Root()"), "UI.Root does not have a constructor!");
    EXPECT_EQ(error("UI.Stage()"), "UI.Stage does not have a constructor!");
    // A script may make a manager of its own beside the shared one.
    EXPECT_EQ(error("assert(UI.DragGObjManager() ~= UI.DragGObjManager.inst); assert(not UI.DragGObjManager.inst.dragging)"),
              "no error");
}
