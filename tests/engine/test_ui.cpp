// The UI toolkit: the display tree, coordinates, hit tests, named events, the stage's touches
// and drags, input pumped at frame start, and SDL's events as the stage's.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/ui/Container.h"
#include "engine/ui/Root.h"
#include "engine/ui/Stage.h"
#include "engine/window/SdlInput.h"
#include "engine/window/Window.h"

using namespace engine;
using namespace engine::ui;

namespace {

using V = std::vector<std::string>;

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Loop::Get().Reset();
        Loop::Get().UseManualClock();
        Loop::Get().SetMultiTouch(true);
        Stage::Inst().Reset();
        Log::SetStderr(false);
        logId = Log::Subscribe([this](const std::string& t, const std::string&, LogType k) {
            if (k != LogType::Log) errors.push_back(t);
        });
    }
    void TearDown() override {
        Log::Unsubscribe(logId);
        Stage::Inst().Reset();
        Loop::Get().Reset();
    }

    std::shared_ptr<Container> Box(const std::string& name, float x, float y, float w, float h,
                                   Container* parent = &Root::Inst()) {
        auto c = std::make_shared<Container>();
        c->name = name;
        c->SetXY(x, y);
        c->SetSize(w, h);
        if (parent) parent->AddChild(c);
        return c;
    }
    // Records "<event>@<node>" for each named event on each node.
    void Listen(const std::shared_ptr<Node>& n, const V& events) {
        for (const auto& e : events)
            n->AddEventListener(e, this, [this, e](EventContext& ctx) { seen.push_back(e + "@" + ctx.sender->name); });
    }
    static void Touch(TouchPhase phase, int id, float x, float y) { Stage::Inst().HandleTouch({phase, id, {x, y}}); }
    V Take() { return std::exchange(seen, {}); }

    V seen;
    V errors;
    int logId = 0;
};

std::vector<std::string> Names(const Container& c) {
    std::vector<std::string> out;
    for (const auto& n : c.children()) out.push_back(n->name);
    return out;
}

}  // namespace

TEST_F(UiTest, ContainersKeepChildrenBySortingOrderAndOwnThemOnce) {
    auto a = Box("a", 0, 0, 10, 10), b = Box("b", 0, 0, 10, 10), c = Box("c", 0, 0, 10, 10);
    Root& root = Root::Inst();
    EXPECT_EQ(Names(root), (V{"a", "b", "c"}));  // equal orders: as added
    a->SetSortingOrder(5);
    EXPECT_EQ(Names(root), (V{"b", "c", "a"}));
    c->SetSortingOrder(-1);
    EXPECT_EQ(Names(root), (V{"c", "b", "a"}));

    // Adding moves a child from its old parent; removing does not dispose.
    b->AddChild(c);
    EXPECT_EQ(Names(root), (V{"b", "a"}));
    EXPECT_EQ(c->parent(), b.get());
    b->RemoveChild(c.get());
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_FALSE(c->isDisposed());

    // Cycles, the root and disposed nodes are refused, with a log line.
    b->AddChild(c);
    c->AddChild(b);
    EXPECT_EQ(b->parent(), &root);
    c->AddChild(root.Shared());
    auto gone = std::make_shared<Node>();
    gone->Dispose();
    c->AddChild(gone);
    EXPECT_EQ(c->numChildren(), 0);
    EXPECT_EQ(errors.size(), 3u);

    // Disposing a container disposes what it holds and leaves its parent.
    b->Dispose();
    EXPECT_TRUE(c->isDisposed());
    EXPECT_EQ(Names(root), (V{"a"}));
}

TEST_F(UiTest, CoordinatesFollowPositionScaleAndPivot) {
    struct Case {
        const char* what;
        float x, y, scale, pivot;
        bool anchor;
        Vector2 localOrigin;  // where local (0, 0) lands in the parent
    } cases[] = {
        {"plain", 10, 20, 1, 0, false, {10, 20}},
        {"scaled about its top-left", 10, 20, 2, 0, false, {10, 20}},
        {"scaled about its centre", 10, 20, 2, 0.5f, false, {-40, -30}},  // 100 x 100 grows by 50 each way
        {"centre as anchor", 10, 20, 1, 0.5f, true, {-40, -30}},
        {"centre as anchor, scaled", 10, 20, 2, 0.5f, true, {-90, -80}},
    };
    auto parent = Box("p", 100, 50, 400, 400);
    parent->SetScale(0.5f, 0.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto n = std::make_shared<Node>();
        n->SetXY(c.x, c.y);
        n->SetSize(100, 100);
        n->SetScale(c.scale, c.scale);
        n->SetPivot(c.pivot, c.pivot, c.anchor);
        EXPECT_EQ(n->LocalToParent({0, 0}), c.localOrigin);
        parent->AddChild(n);
        const Vector2 g = n->LocalToGlobal({30, 40});
        const Vector2 back = n->GlobalToLocal(g);
        EXPECT_NEAR(back.x, 30, 1e-4);
        EXPECT_NEAR(back.y, 40, 1e-4);
        EXPECT_NEAR(g.x, 100 + 0.5f * (c.localOrigin.x + 30 * c.scale), 1e-4);
        n->Dispose();
    }
}

TEST_F(UiTest, HitTestFindsTheTopMostTouchableNode) {
    auto panel = Box("panel", 100, 100, 200, 200);
    auto low = Box("low", 0, 0, 100, 100, panel.get());
    auto high = Box("high", 50, 50, 100, 100, panel.get());
    auto outside = Box("outside", 300, 0, 50, 50, panel.get());  // beyond the panel's own rectangle
    Root& root = Root::Inst();
    struct Case {
        Vector2 at;
        const char* hit;
    } cases[] = {
        {{120, 120}, "low"},       {{170, 170}, "high"},  // high was added later: on top
        {{420, 120}, "outside"},   {{280, 280}, "panel"},
        {{10, 10}, "Root"},        {{-5, 10}, nullptr},  // off the stage
    };
    for (const auto& c : cases) {
        Node* hit = root.HitTestStage(c.at);
        EXPECT_EQ(hit ? hit->name : "none", c.hit ? c.hit : "none") << c.at.x << "," << c.at.y;
    }
    panel->SetScale(0.5f, 0.5f);  // children shrink with it, towards its corner
    EXPECT_EQ(root.HitTestStage({110, 110})->name, "low");
    EXPECT_EQ(root.HitTestStage({260, 105})->name, "outside");
    EXPECT_EQ(root.HitTestStage({190, 190})->name, "panel");
    EXPECT_EQ(root.HitTestStage({210, 210})->name, "Root");
    panel->SetScale(1, 1);
    // Moved after a search, a node deep in the tree is found where it went.
    auto deep = Box("deep", 0, 0, 10, 10, high.get());
    EXPECT_EQ(root.HitTestStage({155, 155})->name, "deep");
    deep->SetXY(400, 300);
    EXPECT_EQ(root.HitTestStage({555, 455})->name, "deep");
    EXPECT_EQ(root.HitTestStage({155, 155})->name, "high");
    deep->Dispose();
    EXPECT_EQ(root.HitTestStage({555, 455})->name, "Root");
    high->SetTouchable(false);
    EXPECT_EQ(root.HitTestStage({170, 170})->name, "low");
    low->SetSortingOrder(1);
    high->SetTouchable(true);
    EXPECT_EQ(root.HitTestStage({170, 170})->name, "low");
    panel->SetVisible(false);
    EXPECT_EQ(root.HitTestStage({170, 170})->name, "Root");
}

TEST_F(UiTest, NamedEventsCountEachHandlerOnceAndKeepErrorsToTheLog) {
    auto n = Box("n", 0, 0, 10, 10);
    int a = 0, b = 0;
    const int keyA = 0, keyB = 0;
    n->AddEventListener("ping", &keyA, [&](EventContext&) { ++a; });
    n->AddEventListener("ping", &keyA, [&](EventContext&) { a += 100; });  // same key: no effect
    n->AddEventListener("ping", &keyB, [&](EventContext& ctx) {
        ++b;
        ctx.sender->RemoveEventListener("ping", &keyA);  // the rest of this dispatch skips it
        throw std::runtime_error("handler failed");
    });
    EXPECT_TRUE(n->HasEventListeners("ping"));
    EXPECT_FALSE(n->HasEventListeners("pong"));
    n->DispatchEvent("ping");
    n->DispatchEvent("ping");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("handler failed"), std::string::npos);

    // Data and initiator reach the handler; bubbling stops where a handler says.
    auto child = Box("child", 0, 0, 5, 5, n.get());
    auto source = std::make_shared<Node>();
    n->AddEventListener("drop", this, [&](EventContext& ctx) {
        seen.push_back(std::any_cast<std::string>(ctx.data) + " from " + (ctx.initiator ? "source" : "none"));
    });
    n->DispatchEvent("drop", std::string("gold"), source);
    Listen(child, {"up"});
    Listen(n, {"up"});
    Listen(Root::Inst().Shared(), {"up"});
    child->BubbleEvent("up");
    child->AddEventListener("up", &keyA, [](EventContext& ctx) { ctx.StopPropagation(); });
    child->BubbleEvent("up");
    EXPECT_EQ(Take(), (V{"gold from source", "up@child", "up@n", "up@Root", "up@child"}));
}

TEST_F(UiTest, TouchesBubbleAndClickOnlyWhenTheyEndWhereTheyBegan) {
    auto panel = Box("panel", 0, 0, 200, 200);
    auto button = Box("button", 10, 10, 50, 50, panel.get());
    Listen(panel, {"onTouchBegin", "onTouchEnd", "onClick"});
    Listen(button, {"onTouchBegin", "onTouchMove", "onClick"});

    Touch(TouchPhase::Begin, 0, 20, 20);
    EXPECT_EQ(Root::Inst().touchTarget(), button);
    Touch(TouchPhase::Move, 0, 25, 25);
    Touch(TouchPhase::End, 0, 30, 30);
    EXPECT_EQ(Take(), (V{"onTouchBegin@button", "onTouchBegin@panel", "onTouchMove@button", "onTouchEnd@panel",
                         "onClick@button", "onClick@panel"}));

    Touch(TouchPhase::Begin, 0, 20, 20);
    Touch(TouchPhase::End, 0, 150, 150);  // ended off the button: no click
    Touch(TouchPhase::Move, 0, 40, 40);   // the mouse hovering: no touch events
    EXPECT_EQ(Take(), (V{"onTouchBegin@button", "onTouchBegin@panel", "onTouchEnd@panel"}));
    EXPECT_EQ(Stage::Inst().GetTouchPosition(0), (Vector2{40, 40}));
    EXPECT_EQ(Stage::Inst().touchCount(), 0);
}

TEST_F(UiTest, DraggableNodeFollowsItsTouchPastTheThreshold) {
    auto icon = Box("icon", 100, 100, 50, 50);
    icon->draggable = true;
    Listen(icon, {"onDragStart", "onDragMove", "onDragEnd", "onClick"});

    Touch(TouchPhase::Begin, 1, 110, 110);
    Touch(TouchPhase::Move, 1, 112, 110);  // under the threshold
    EXPECT_FALSE(icon->dragging());
    Touch(TouchPhase::Move, 1, 120, 130);
    EXPECT_TRUE(icon->dragging());
    EXPECT_EQ((Vector2{icon->x(), icon->y()}), (Vector2{110, 120}));  // kept up with the finger from its start
    Touch(TouchPhase::Move, 2, 500, 500);  // another touch does not move it
    Touch(TouchPhase::End, 1, 130, 130);
    EXPECT_FALSE(icon->dragging());
    EXPECT_EQ((Vector2{icon->x(), icon->y()}), (Vector2{120, 120}));
    // One move as it started, one as it was released; no click after a drag.
    EXPECT_EQ(Take(), (V{"onDragStart@icon", "onDragMove@icon", "onDragMove@icon", "onDragEnd@icon"}));

    // A handler that prevents the start keeps the node in place.
    icon->AddEventListener("onDragStart", &seen, [](EventContext& ctx) { ctx.PreventDefault(); });
    Touch(TouchPhase::Begin, 1, 130, 130);
    Touch(TouchPhase::Move, 1, 160, 160);
    EXPECT_FALSE(icon->dragging());
    EXPECT_EQ(icon->x(), 120);
}

TEST_F(UiTest, DragOnATouchThatIsNotDownFollowsItUntilItsNextRelease) {
    auto agent = Box("agent", 0, 0, 10, 10);
    Listen(agent, {"onDragEnd"});
    Touch(TouchPhase::Move, 0, 50, 50);  // the mouse, button up
    agent->StartDrag(0);
    Touch(TouchPhase::Move, 0, 60, 70);
    EXPECT_EQ((Vector2{agent->x(), agent->y()}), (Vector2{10, 20}));
    Touch(TouchPhase::Begin, 0, 60, 70);
    Touch(TouchPhase::Move, 0, 65, 70);
    EXPECT_TRUE(agent->dragging());
    Touch(TouchPhase::End, 0, 70, 70);
    EXPECT_FALSE(agent->dragging());
    EXPECT_EQ((Vector2{agent->x(), agent->y()}), (Vector2{20, 20}));
    EXPECT_EQ(Take(), (V{"onDragEnd@agent"}));

    // A finger that is not down yet: the drag waits for it and follows it from where it lands.
    agent->StartDrag(3);
    Touch(TouchPhase::Begin, 3, 300, 300);
    Touch(TouchPhase::Move, 3, 305, 300);
    EXPECT_EQ(agent->x(), 25);
    // A cancelled touch ends the drag with nothing under it to drop on.
    Touch(TouchPhase::Cancel, 3, 0, 0);
    EXPECT_FALSE(agent->dragging());
    EXPECT_EQ(Root::Inst().touchTarget(), nullptr);
    EXPECT_EQ(Take(), (V{"onDragEnd@agent"}));
}

TEST_F(UiTest, MultiTouchSwitchOffIgnoresFurtherFingers) {
    auto a = Box("a", 0, 0, 100, 100);
    Listen(a, {"onTouchBegin", "onTouchEnd"});
    Loop::Get().SetMultiTouch(false);
    Touch(TouchPhase::Begin, 1, 10, 10);
    Touch(TouchPhase::Begin, 2, 20, 20);  // ignored, and so is the rest of it
    Touch(TouchPhase::End, 2, 20, 20);
    Touch(TouchPhase::Begin, 0, 30, 30);  // the mouse is not a finger
    EXPECT_EQ(Stage::Inst().touchCount(), 2);
    Touch(TouchPhase::End, 1, 10, 10);
    Touch(TouchPhase::Begin, 2, 20, 20);  // free again once the first lifted
    EXPECT_EQ(Take(), (V{"onTouchBegin@a", "onTouchBegin@a", "onTouchEnd@a", "onTouchBegin@a"}));
}

TEST_F(UiTest, ScriptedInputArrivesAtFrameStart) {
    auto a = Box("a", 0, 0, 100, 100);
    Listen(a, {"onTouchBegin"});
    auto input = std::make_shared<ScriptedInput>();
    Stage::Inst().AddInput(input);
    input->Add(TouchPhase::Begin, 1, 10, 10);
    EXPECT_TRUE(Take().empty());
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"onTouchBegin@a"}));
    EXPECT_EQ(input->pending(), 0u);
}

TEST_F(UiTest, SdlEventsBecomeTouchesPauseAndQuit) {
    class Pauses : public Behaviour {
    public:
        V* out = nullptr;
        void OnApplicationPause(bool p) override { out->push_back(p ? "pause" : "resume"); }
    };
    GameObject::Create("watcher")->AddComponent<Pauses>()->out = &seen;
    auto a = Box("a", 0, 0, 960, 640);
    Listen(a, {"onTouchBegin", "onTouchEnd"});

    SdlLibrary none{};  // events are handled without SDL itself
    SdlInput input(none);
    auto send = [&](SDL_Event e) { input.Handle(e, Stage::Inst()); };
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 30;
    e.button.y = 40;
    send(e);
    EXPECT_TRUE(Stage::Inst().IsTouchDown(0));
    e.button.which = SDL_TOUCH_MOUSEID;  // made by SDL from a finger: not a second touch
    e.type = SDL_MOUSEBUTTONUP;
    send(e);
    EXPECT_TRUE(Stage::Inst().IsTouchDown(0));

    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.fingerId = 77;
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.25f;
    send(f);
    EXPECT_TRUE(Stage::Inst().IsTouchDown(1));  // fingers from 1
    EXPECT_EQ(Stage::Inst().GetTouchPosition(1), (Vector2{480, 160}));
    f.type = SDL_FINGERUP;
    send(f);
    EXPECT_FALSE(Stage::Inst().IsTouchDown(1));

    SDL_Event w{};
    w.type = SDL_WINDOWEVENT;
    for (auto ev : {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}) {
        w.window.event = static_cast<Uint8>(ev);
        send(w);
    }
    w.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    w.window.data1 = 800;
    w.window.data2 = 600;
    send(w);
    EXPECT_EQ(Root::Inst().width(), 800);
    EXPECT_FALSE(Loop::Get().QuitRequested());
    w.window.event = SDL_WINDOWEVENT_CLOSE;
    send(w);
    EXPECT_TRUE(Loop::Get().QuitRequested());
    EXPECT_EQ(Take(), (V{"onTouchBegin@a", "onTouchBegin@a", "onTouchEnd@a", "pause", "resume"}));
}

TEST_F(UiTest, HeadlessWindowSizesTheStageAndDrawsNothing) {
    WindowSettings s;
    s.width = 320;
    s.height = 200;
    std::string error;
    auto w = Window::Open(s, error);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->headless());
    EXPECT_EQ(Root::Inst().width(), 320);
    EXPECT_EQ(w->Capture(), nullptr);
}
