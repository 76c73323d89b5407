/*
 * Drives the engine loop frame by frame under a manual clock and checks the exact order in which
 * hooks, services, routines and log lines arrive. Components and coroutines write short strings
 * through Trace into the vector of the running fixture; a test steps the loop, empties that vector
 * with Take and compares it with the expected list. Loop and Log are reached through global state,
 * so the fixture resets the one and gives back its subscription to the other around each test.
 * Events left over from a test's setup land in its next comparison, so Take is also called just to
 * discard them.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/PauseSignals.h"
#include "engine/Routine.h"
#include "engine/Scene.h"

using namespace engine;

namespace {

// Points at the trace of the running fixture, which owns the vector. It is null outside a test, so
// late calls to Trace are dropped instead of writing to a dead vector.
std::vector<std::string>* g_trace = nullptr;

void Trace(const std::string& s) {
    if (g_trace) g_trace->push_back(s);
}

// Reports each hook it receives as "tag.Hook", so one string comparison checks both which hooks
// ran and in what order. The tag tells several recorders apart in the same trace.
class Recorder : public Behaviour {
public:
    explicit Recorder(std::string t = "r") : tag(std::move(t)) {}
    std::string tag;
    void Awake() override { Trace(tag + ".Awake"); }
    void OnEnable() override { Trace(tag + ".OnEnable"); }
    void Start() override { Trace(tag + ".Start"); }
    void Update() override { Trace(tag + ".Update"); }
    void FixedUpdate() override { Trace(tag + ".FixedUpdate"); }
    void LateUpdate() override { Trace(tag + ".LateUpdate"); }
    void OnDisable() override { Trace(tag + ".OnDisable"); }
    void OnDestroy() override { Trace(tag + ".OnDestroy"); }
    void OnApplicationPause(bool p) override { Trace(tag + (p ? ".Pause" : ".Resume")); }
};

class EngineTest : public ::testing::Test {
protected:
    // The loop is reset before the clock is set, so the test starts from frame zero with 0.02 s
    // per frame. That equals one fixed step, which is why an ordinary frame shows exactly one
    // FixedUpdate.
    void SetUp() override {
        Loop::Get().Reset();
        Loop::Get().UseManualClock(0.02);
        g_trace = &trace;
        Log::SetStderr(false);
        // The callback captures this, so the subscription must not outlive the fixture; logId is
        // kept for TearDown to end it.
        logId = Log::Subscribe([this](const std::string& t, const std::string&, LogType k) {
            logs.push_back({k, t});
        });
    }
    void TearDown() override {
        Log::Unsubscribe(logId);
        // Resetting comes before g_trace is cleared: hooks that run during the reset still write
        // to a live vector.
        Loop::Get().Reset();
        g_trace = nullptr;
    }
    // Hands over the events and leaves the trace empty, so each comparison sees only what happened
    // since the previous Take.
    std::vector<std::string> Take() { return std::exchange(trace, {}); }
    // Matches the kind exactly but the text by substring, so a test need not repeat the prefix or
    // context a message is wrapped in.
    bool Logged(LogType kind, const std::string& part) const {
        for (auto& [k, t] : logs)
            if (k == kind && t.find(part) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> trace;
    std::vector<std::pair<LogType, std::string>> logs;
    int logId = 0;
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(EngineTest, LifecycleOrderAcrossFrames) {
    GameObject* o = GameObject::Create("a");
    o->AddComponent<Recorder>();
    // Awake and OnEnable run inside AddComponent, before any frame. Start waits for the first
    // frame, where it comes ahead of the fixed step.
    EXPECT_EQ(Take(), (V{"r.Awake", "r.OnEnable"}));
    Loop::Get().AddFrameStartService([] { Trace("frame start"); });
    Loop::Get().AddFrameEndService([] { Trace("frame end"); });
    Loop::Get().Frame();  // one fixed step of 0.02 s
    EXPECT_EQ(Take(), (V{"frame start", "r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate", "frame end"}));
    // Switching off and on again repeats only OnDisable and OnEnable. Awake and Start belong to
    // the component's first activation and do not come back.
    o->SetActive(false);
    o->SetActive(true);
    EXPECT_EQ(Take(), (V{"r.OnDisable", "r.OnEnable"}));
    GameObject::DestroyImmediate(o);
    EXPECT_EQ(Take(), (V{"r.OnDisable", "r.OnDestroy"}));
    // The services belong to the loop and not to the object, so they still run after it is gone,
    // with no hook between them.
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"frame start", "frame end"}));
}

namespace {
class UpdateOnly : public Recorder {
public:
    // The hooks are chosen in the constructor, so the choice already stands when AddComponent
    // enables the component.
    UpdateOnly() : Recorder("u") { SetFrameHooks(kUpdate); }
};
class NoFrameHooks : public Recorder {
public:
    NoFrameHooks() : Recorder("q") { SetFrameHooks(0); }
    // Changes the set after construction, which lets the test check that a live component can
    // rejoin a pass it had left.
    void KeepLateUpdate() { SetFrameHooks(kLateUpdate); }
};
}  // namespace

// A component that drops out of passes is not called there; the other hooks are unchanged.
TEST_F(EngineTest, ComponentCallsOnlyTheFrameHooksItKeeps) {
    GameObject::Create("a")->AddComponent<UpdateOnly>();
    Take();
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"u.Start", "u.Update"}));

    // One without any stays out of the passes until it takes a hook again.
    auto* quiet = GameObject::Create("b")->AddComponent<NoFrameHooks>();
    Loop::Get().Frame();
    // Awake and OnEnable come from AddComponent, as the trace was not emptied in between. Start
    // still runs with a hook set of 0, because the set governs only the per-frame passes.
    EXPECT_EQ(Take(), (V{"q.Awake", "q.OnEnable", "q.Start", "u.Update"}));
    quiet->KeepLateUpdate();
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"u.Update", "q.LateUpdate"}));
}

// Awake depends on the whole parent chain: the child's own flag stays true here, yet the inactive
// parent keeps it out of the hierarchy. Neither adding the component nor running a frame wakes it;
// activating the parent does so at once.
TEST_F(EngineTest, InactiveObjectDefersAwakeUntilFirstActivation) {
    GameObject* parent = GameObject::Create("p");
    GameObject* child = GameObject::Create("c");
    child->transform().SetParent(&parent->transform());
    parent->SetActive(false);
    auto* r = child->AddComponent<Recorder>();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    Loop::Get().Frame();
    EXPECT_TRUE(Take().empty());
    parent->SetActive(true);
    EXPECT_EQ(Take(), (V{"r.Awake", "r.OnEnable"}));
    // Disabled before any frame has run, so Start is still owed. It is paid in the first frame
    // after the component is enabled again, not skipped.
    r->SetEnabled(false);
    EXPECT_EQ(Take(), (V{"r.OnDisable"}));
    Loop::Get().Frame();
    EXPECT_TRUE(Take().empty());  // disabled: no Start, no frame hooks
    r->SetEnabled(true);
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"r.OnEnable", "r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
}

namespace {
class Spawner : public Behaviour {
public:
    void Update() override {
        // The flag limits the spawn to the first Update; without it each frame would add another
        // Recorder and the second frame's trace would hold several.
        if (!spawned) {
            spawned = true;
            gameObject()->AddComponent<Recorder>("late");
        }
    }
    bool spawned = false;
};
}  // namespace

// The new component wakes in the middle of the Update pass, but gets no LateUpdate in that frame,
// since it has not started yet. The next frame runs Start first and then the full set of hooks.
TEST_F(EngineTest, ComponentAddedDuringFrameStartsBeforeItsFirstUpdate) {
    GameObject::Create("s")->AddComponent<Spawner>();
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"late.Awake", "late.OnEnable"}));
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"late.Start", "late.FixedUpdate", "late.Update", "late.LateUpdate"}));
}

namespace {
class Counter : public Behaviour {
public:
    int fixed = 0, frames = 0;
    void FixedUpdate() override { ++fixed; }
    void Update() override { ++frames; }
};
}  // namespace

// Time not used up by fixed steps carries over. The first 0.05 s gives 2 steps and leaves 0.01;
// the second makes 0.06 and gives 3, so the total is 5.
TEST_F(EngineTest, FixedStepsByAccumulatorAndClampedDelta) {
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    Loop::Get().UseManualClock(0.05);  // 2.5 fixed steps per frame
    Loop::Get().Frame();
    EXPECT_EQ(c->fixed, 2);
    Loop::Get().Frame();
    EXPECT_EQ(c->fixed, 5);
    Loop::Get().UseManualClock(0.01);
    Loop::Get().Frame();  // 0.01 s left over: no step
    EXPECT_EQ(c->fixed, 5);
    Loop::Get().UseManualClock(10.0);  // a long hitch is clamped to 0.33 s
    Loop::Get().Frame();
    // The 0.01 s carried over plus the clamped 0.33 s makes 0.34 s, which is 17 steps of 0.02 s.
    // Without the carried part it would be 16.
    EXPECT_EQ(c->fixed, 5 + 17);
    EXPECT_NEAR(Loop::Get().DeltaTime(), 0.33, 1e-9);
    EXPECT_EQ(c->frames, 4);
    EXPECT_EQ(Loop::Get().FrameCount(), 4);
}

TEST_F(EngineTest, AStopSkipsTheFixedStepsLeftInTheFrame) {
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    Loop::Get().UseManualClock(10.0);  // 16 fixed steps due
    // The check is asked between fixed steps, so the count stops at exactly 3 of the 16. It reads
    // c, which has to stay alive as long as the check is set.
    Loop::Get().SetStopCheck([c] { return c->fixed >= 3; });
    Loop::Get().Frame();
    EXPECT_EQ(c->fixed, 3);
    EXPECT_EQ(c->frames, 1);  // the rest of the frame runs
}

namespace {
class Thrower : public Behaviour {
public:
    int calls = 0;
    void Update() override {
        ++calls;
        throw std::runtime_error("boom in update");
    }
};
}  // namespace

// Two frames are needed: the second shows that a component which threw is called again, and the
// counter shows that the components after it in the same pass are not skipped.
TEST_F(EngineTest, ExceptionFromHookIsLoggedAndLoopGoesOn) {
    auto* t = GameObject::Create("t")->AddComponent<Thrower>();
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    Loop::Get().Frame();
    Loop::Get().Frame();
    EXPECT_EQ(t->calls, 2);
    EXPECT_EQ(c->frames, 2);
    EXPECT_TRUE(Logged(LogType::Exception, "boom in update"));
}

namespace {
// Destroys its object while one of that object's hooks is still on the stack. OnDestroy runs
// inside DestroyImmediate, so its entry falls between the two traces of Update.
class SelfDestroyer : public Behaviour {
public:
    void Update() override {
        Trace("SelfDestroyer.Update");
        GameObject::DestroyImmediate(gameObject());
        Trace(std::string("after destroy: ") + gameObject()->name());  // memory still valid this frame
    }
    void OnDestroy() override { Trace("SelfDestroyer.OnDestroy"); }
};
}  // namespace

TEST_F(EngineTest, DestroyingOwnObjectInsideHookIsSafe) {
    GameObject* o = GameObject::Create("self");
    Ref<GameObject> ref(o);
    auto* sd = o->AddComponent<SelfDestroyer>();
    Ref<SelfDestroyer> cref(sd);
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"SelfDestroyer.Update", "SelfDestroyer.OnDestroy", "after destroy: self"}));
    // Both references read as empty as soon as the object is destroyed, although its memory is
    // kept for the rest of the frame. A Ref therefore reports destruction, not the release of
    // memory.
    EXPECT_FALSE(ref);
    EXPECT_FALSE(cref);
    Loop::Get().Frame();
    EXPECT_EQ(ref.Get(), nullptr);
}

TEST_F(EngineTest, DelayedDestroyAndSceneLoadKeepPersistentObjects) {
    GameObject* keep = GameObject::Create("keep");
    GameObject* child = GameObject::Create("keep.child");
    child->transform().SetParent(&keep->transform());
    // Marking the parent is enough: the child was never marked itself, yet it reports persistent
    // and survives the load with it.
    GameObject::DontDestroyOnLoad(keep);
    GameObject* drop = GameObject::Create("drop");
    Ref<GameObject> dropRef(drop), keepRef(keep), childRef(child);

    // The load is finished when the call returns. The unmarked object is gone and the one made by
    // the callback can be found, without a frame in between.
    Scene::Load([] { GameObject::Create("new"); });
    EXPECT_FALSE(dropRef);
    EXPECT_TRUE(keepRef);
    EXPECT_TRUE(childRef);
    EXPECT_TRUE(child->persistent());
    EXPECT_NE(GameObject::Find("new"), nullptr);
    EXPECT_EQ(GameObject::Find("drop"), nullptr);

    // A delayed destroy counts loop time. After 24 frames 0.48 s have passed, so the object must
    // still exist; the check for its end waits until 0.52 s, clear of rounding at exactly 0.5.
    GameObject::Destroy(keep, 0.5);
    for (int i = 0; i < 24; ++i) Loop::Get().Frame();  // 0.48 s
    EXPECT_TRUE(keepRef);
    Loop::Get().Frame();
    Loop::Get().Frame();
    EXPECT_FALSE(keepRef);
    EXPECT_FALSE(childRef);
}

// The child's position is scaled by the parent before the parent's own is added: 1 * 2 + 1 = 3, 1
// * 2 + 2 = 4 and 1 * 2 + 3 = 5.
TEST_F(EngineTest, TransformsFollowTheHierarchy) {
    GameObject* p = GameObject::Create("p");
    GameObject* c = GameObject::Create("c");
    p->transform().localPosition = {1, 2, 3};
    p->transform().localScale = {2, 2, 2};
    c->transform().SetParent(&p->transform());
    c->transform().localPosition = {1, 1, 1};
    EXPECT_EQ(c->transform().position(), (Vector3{3, 4, 5}));
    EXPECT_EQ(p->transform().childCount(), 1);
    EXPECT_EQ(p->transform().GetChild(0), &c->transform());
    p->transform().SetParent(&c->transform());  // a cycle is refused
    EXPECT_EQ(p->transform().parent(), nullptr);
}

// Only a change of state reaches components. Each value is set twice, yet the trace holds a single
// Pause and a single Resume.
TEST_F(EngineTest, PauseReachesComponents) {
    GameObject::Create("a")->AddComponent<Recorder>();
    Take();
    Loop::Get().SetApplicationPause(true);
    Loop::Get().SetApplicationPause(true);  // a second source reporting the same pause
    EXPECT_TRUE(Loop::Get().ApplicationPaused());
    Loop::Get().SetApplicationPause(false);
    Loop::Get().SetApplicationPause(false);
    EXPECT_EQ(Take(), (V{"r.Pause", "r.Resume"}));
}

// A terminal's stop pauses the application before the process stops; the continue that wakes
// it resumes the application at the next frame.
TEST_F(EngineTest, StopAndContinueSignalsPauseAndResume) {
    GameObject::Create("a")->AddComponent<Recorder>();
    WatchStopSignals();
    Loop::Get().Frame();
    Take();
    // Taken before the fork, so that the child process knows which process to watch and to wake.
    const pid_t parent = ::getpid();
    const pid_t waker = ::fork();
    ASSERT_GE(waker, 0);
    if (waker == 0) {
        // Continues the test once it has stopped.
        for (int i = 0; i < 500; ++i) {
            ::usleep(10000);
            // The third field of stat is the process state, and "T" means stopped. Continuing
            // earlier could lose the wake-up, as the test might stop only afterwards. The loop
            // gives up after about 5 s and sends the signal anyway, and _exit leaves without
            // running the test framework's cleanup in the copy.
            std::ifstream stat("/proc/" + std::to_string(parent) + "/stat");
            std::string pid, name, state;
            stat >> pid >> name >> state;
            if (state == "T") break;
        }
        ::kill(parent, SIGCONT);
        ::_exit(0);
    }
    ::raise(SIGTSTP);
    Loop::Get().Frame();  // delivers the pause, then stops until the waker continues it
    Loop::Get().Frame();  // delivers the resume
    ::waitpid(waker, nullptr, 0);
    V seen = Take();
    // The frames also record ordinary hooks. Only the order of pause and resume matters here, so
    // the rest is removed.
    std::erase_if(seen, [](const std::string& s) { return s != "r.Pause" && s != "r.Resume"; });
    EXPECT_EQ(seen, (V{"r.Pause", "r.Resume"}));
}

// ---- routines ----

namespace {
class Host : public Behaviour {};

// Passes through three kinds of wait, so the trace shows at which point of a frame each one
// resumes. The tag is taken by value because the coroutine goes on after the caller's argument is
// gone.
Routine Steps(std::string tag) {
    Trace(tag + ".0");
    co_await NextFrame{};
    Trace(tag + ".1");
    co_await EndOfFrame{};
    Trace(tag + ".2");
    co_await Seconds{0.1};
    Trace(tag + ".3");
}

// Lives inside a coroutine's frame and traces its own destruction, which makes the release of a
// suspended routine visible. The shared count shows the same from outside.
struct Probe {
    std::shared_ptr<int> alive;
    ~Probe() { Trace("probe released"); }
};

// Never finishes by itself, so it can only go away by being ended from outside. The token is moved
// into the Probe, so the routine adds one to its use count, not two.
Routine Forever(std::shared_ptr<int> token) {
    Probe p{std::move(token)};
    for (;;) co_await NextFrame{};
}

// Keeps only a reference, so the caller's int must live until the routine has ended.
Routine Child(int& out) {
    co_await NextFrame{};
    out = 42;
}

Routine Parent(int& out) {
    Trace("parent.start");
    co_await Child(out);
    Trace("parent.after child " + std::to_string(out));
}

Routine ThrowingChild() {
    // Suspends first, so the exception is thrown on a later resume and not while the parent is
    // still making the call.
    co_await NextFrame{};
    throw std::runtime_error("child failed");
}

Routine CatchingParent() {
    try {
        co_await ThrowingChild();
    } catch (const std::exception& e) {
        Trace(std::string("caught ") + e.what());
    }
}
}  // namespace

TEST_F(EngineTest, RoutineWaitsInFrameOrder) {
    auto* h = GameObject::Create("h")->AddComponent<Recorder>();
    Loop::Get().Frame();
    Take();
    ASSERT_TRUE(h->StartRoutine(Steps("s")));
    // A routine runs up to its first wait inside StartRoutine, before any frame.
    EXPECT_EQ(Take(), (V{"s.0"}));
    Loop::Get().Frame();
    // NextFrame resumes after Update and before LateUpdate, and EndOfFrame after LateUpdate, so
    // both waits pass within one frame.
    EXPECT_EQ(Take(), (V{"r.FixedUpdate", "r.Update", "s.1", "r.LateUpdate", "s.2"}));
    int frames = 0;
    while (std::find(trace.begin(), trace.end(), "s.3") == trace.end()) {
        Loop::Get().Frame();
        ASSERT_LT(++frames, 20);
    }
    EXPECT_EQ(frames, 5);  // 0.1 s at 0.02 s per frame
}

TEST_F(EngineTest, RoutineAwaitsChildAndSeesItsException) {
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    int out = 0;
    h->StartRoutine(Parent(out));
    h->StartRoutine(CatchingParent());
    EXPECT_EQ(Take(), (V{"parent.start"}));
    Loop::Get().Frame();
    // The child ends and its parent goes on in the same frame; awaiting a child costs no extra
    // frame. The exception crosses the co_await and is caught there like one from a plain call.
    EXPECT_EQ(Take(), (V{"parent.after child 42", "caught child failed"}));
}

TEST_F(EngineTest, DeactivationEndsRoutinesAndReleasesTheirState) {
    GameObject* o = GameObject::Create("h");
    auto* h = o->AddComponent<Host>();
    auto token = std::make_shared<int>(1);
    h->StartRoutine(Forever(token));
    // One count is the test's own and one is the routine's. A return to 1 therefore proves that
    // the coroutine's state was destroyed, not merely left suspended.
    EXPECT_EQ(token.use_count(), 2);
    Loop::Get().Frame();
    o->SetActive(false);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(Take(), (V{"probe released"}));
    o->SetActive(true);
    Loop::Get().Frame();  // nothing resumes
    EXPECT_TRUE(Take().empty());

    // Deactivation ended the old routine but did not bar the component from starting another.
    // Destroying the object must release that one in the same way.
    EXPECT_TRUE(h->StartRoutine(Forever(token)));
    GameObject::DestroyImmediate(o);
    EXPECT_EQ(token.use_count(), 1);
}

// The coroutine has already been created when StartRoutine turns it down, so the refusal must also
// free it; the count of 1 checks that. The log line carries the object's name.
TEST_F(EngineTest, RoutineOnInactiveObjectIsRefusedWithLogLine) {
    GameObject* o = GameObject::Create("sleeper");
    auto* h = o->AddComponent<Host>();
    o->SetActive(false);
    auto token = std::make_shared<int>(1);
    EXPECT_FALSE(h->StartRoutine(Forever(token)));
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_TRUE(Logged(LogType::Error, "sleeper"));
}

namespace {
Routine DeactivateSelf(GameObject* o) {
    co_await NextFrame{};
    Trace("before deactivate");
    o->SetActive(false);  // ends this very routine once it suspends
    Trace("after deactivate");
    co_await NextFrame{};
    Trace("never");
}
}  // namespace

// The first frame runs the routine through its own deactivation up to the next wait. The second
// would reach "never" if the routine were still scheduled.
TEST_F(EngineTest, RoutineThatDeactivatesItsOwnObjectEndsSafely) {
    GameObject* o = GameObject::Create("h");
    auto* h = o->AddComponent<Host>();
    h->StartRoutine(DeactivateSelf(o));
    Loop::Get().Frame();
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"before deactivate", "after deactivate"}));
}

TEST_F(EngineTest, SignalResumesWaitersInNextRoutinePhase) {
    auto* h = GameObject::Create("h")->AddComponent<Host>();
    Signal sig;
    // The signal is passed as a parameter, not captured. The lambda object dies at the end of this
    // statement while the coroutine lives on, so a capture would dangle; the reference parameter
    // is stored in the coroutine's frame.
    h->StartRoutine([](Signal& s) -> Routine {
        co_await s;
        Trace("signalled");
    }(sig));
    Loop::Get().Frame();
    EXPECT_TRUE(Take().empty());
    // Set only marks the waiters as ready. Their code does not run inside this call but from the
    // loop, in the next frame.
    sig.Set();
    EXPECT_TRUE(Take().empty());
    Loop::Get().Frame();
    EXPECT_EQ(Take(), (V{"signalled"}));
}

TEST_F(EngineTest, RefReportsDestroyedComponent) {
    GameObject* o = GameObject::Create("o");
    auto* c = o->AddComponent<Counter>();
    Ref<Counter> ref(c);
    EXPECT_EQ(ref.Get(), c);
    // Destroys the component alone: its Ref and GetComponent lose it at once, while the object
    // that held it lives on.
    Behaviour::DestroyImmediate(c);
    EXPECT_FALSE(ref);
    EXPECT_EQ(o->GetComponent<Counter>(), nullptr);
    EXPECT_TRUE(Ref<GameObject>(o));
}

TEST_F(EngineTest, LogFromOtherThreadReachesSubscribersOnMainThread) {
    Log::SetMainThread();
    std::thread::id seenOn;
    int id = Log::Subscribe([&](const std::string& t, const std::string&, LogType) {
        if (t == "from worker") seenOn = std::this_thread::get_id();
    });
    // Joining first makes sure the message has been written. That no subscriber has it yet shows
    // it was queued, not delivered on the worker's thread.
    std::thread([] { Log::Warning("from worker"); }).join();
    EXPECT_FALSE(Logged(LogType::Warning, "from worker"));
    Loop::Get().Frame();  // the loop drains the queue
    EXPECT_TRUE(Logged(LogType::Warning, "from worker"));
    EXPECT_EQ(seenOn, std::this_thread::get_id());
    Log::Unsubscribe(id);
}

TEST_F(EngineTest, StderrShowsNulBytesAndKeepsTheRestOfTheLine) {
    using namespace std::string_literals;
    Log::SetStderr(true);
    ::testing::internal::CaptureStderr();
    // The s suffix keeps the length of the literal. A plain C string would end at the NUL and the
    // test would never see the part behind it.
    Log::Write(LogType::Log, "frame a\0b"s, "at\0here"s);
    const std::string out = ::testing::internal::GetCapturedStderr();
    Log::SetStderr(false);
    EXPECT_EQ(out, "[Log] frame a\\0b\nat\\0here\n");
    // Subscribers get the text unchanged.
    EXPECT_TRUE(Logged(LogType::Log, "frame a\0b"s));
}

namespace {
class ScriptThrower : public Behaviour {
public:
    void Update() override {
        throw ScriptError("Pulse.lua:6: boom", "stack traceback:\n\tPulse.lua:6: in function 'X'");
    }
};
}  // namespace

// A script's error reads as the script tells it, where it ran first; the handler hears of it,
// other exceptions keep their type and never reach it.
TEST_F(EngineTest, ScriptErrorsAreLoggedWithoutATypeAndReachTheHandler) {
    std::vector<std::pair<std::string, std::string>> exceptions;
    const int id = Log::Subscribe([&](const std::string& t, const std::string& stack, LogType k) {
        if (k == LogType::Exception) exceptions.emplace_back(t, stack);
    });
    int heard = 0;
    // The handler captures a local by reference and Log keeps it beyond this scope, so it is
    // replaced by an empty one before the test ends.
    Log::SetScriptErrorHandler([&] { ++heard; });
    GameObject::Create("Pulse")->AddComponent<ScriptThrower>();
    Loop::Get().Frame();
    Log::Exception(std::runtime_error("plain"), "in a test");
    Log::SetScriptErrorHandler({});
    Log::Unsubscribe(id);
    ASSERT_EQ(exceptions.size(), 2u);
    // The message stands without a type name, and the hook and object name come on a line ahead of
    // the traceback. The plain exception below gets its type as a prefix instead.
    EXPECT_EQ(exceptions[0],
              (std::pair<std::string, std::string>{
                  "Pulse.lua:6: boom", "in Update of Pulse\nstack traceback:\n\tPulse.lua:6: in function 'X'"}));
    EXPECT_EQ(exceptions[1], (std::pair<std::string, std::string>{"std::runtime_error: plain", "in a test"}));
    EXPECT_EQ(heard, 1);
}

// While repeats are collapsed, stderr shows a message once and then a count of its repeats,
// once a second while they go on; ordinary messages and subscribers see every one.
TEST_F(EngineTest, StderrCollapsesRepeatsIntoACountEverySecond) {
    Log::SetStderr(true);
    Log::SetStderrCollapsesRepeats(true);
    ::testing::internal::CaptureStderr();
    // Of the three rounds, the first exception and the first error are shown in full and two of
    // each are held back for the count. The ticks are ordinary messages and appear all three
    // times.
    for (int i = 0; i < 3; ++i) {
        Log::Write(LogType::Exception, "Pulse.lua:6: boom\nsecond line", "in OnUpdate of Pulse");
        Log::Write(LogType::Error, "other");
        Log::Info("tick");
    }
    // The interval is measured in real time, which the manual clock does not move, so the test has
    // to sleep a little more than a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    Loop::Get().Frame();  // the second is over: the counts show without a new message
    Log::Write(LogType::Exception, "Pulse.lua:6: boom\nsecond line", "in OnUpdate of Pulse");  // goes on
    Log::SetStderrCollapsesRepeats(false);  // what waits is shown
    Log::Write(LogType::Error, "other");
    const std::string out = ::testing::internal::GetCapturedStderr();
    Log::SetStderr(false);
    // A count line repeats only the first line of its message, without the second line or the
    // context. The last error is shown in full again because collapsing is off by then.
    EXPECT_EQ(out,
              "[Exception] Pulse.lua:6: boom\nsecond line\nin OnUpdate of Pulse\n"
              "[Error] other\n[Log] tick\n[Log] tick\n[Log] tick\n"
              "[Exception] Pulse.lua:6: boom (repeated 2 times in the last second)\n"
              "[Error] other (repeated 2 times in the last second)\n"
              "[Exception] Pulse.lua:6: boom (repeated 1 time in the last second)\n"
              "[Error] other\n");
    // Three from the loop and one after it: subscribers received the errors that stderr folded
    // into a count.
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const auto& l) { return l.second == "other"; }), 4);
}
