// Recording a run and replaying it: the session file's reader, and the seams served back frame by
// frame (values, arrivals, sends, web completions, background jobs, window input).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/TempApp.h"
#include "engine/BundleFile.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Session.h"
#include "engine/SessionFile.h"
#include "engine/SessionRecorder.h"
#include "engine/SessionReplayer.h"
#include "engine/Web.h"
#include "engine/WorkerPool.h"
#include "engine/ui/Stage.h"
#include "engine/window/WindowInput.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// The loop, the stage and the worker pool are singletons shared by the whole test program, so they
// are reset around each test. A test records inside Record, resets the loop and then builds a
// replayer from the chunks with the same seed.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetStderr(false);
        Log::SetMainThread();
        Loop::Get().Reset();
        // The manual clock makes frames independent of real time; the clock test switches back to
        // the real one for itself.
        Loop::Get().UseManualClock();
        ui::Stage::Inst().Reset();
    }
    void TearDown() override {
        // A test that fails while it holds the pool never gets to release it, and the jobs of
        // later tests would then not complete.
        WorkerPool::Get().SetHeld(false);
        Loop::Get().Reset();
        ui::Stage::Inst().Reset();
    }

    // Runs `frames` frames with `each(frame)` at the end of each (a frame-end service).
    void Frames(int frames, const std::function<void(long)>& each = {}) {
        for (int i = 0; i < frames; ++i) {
            Loop::Get().Frame();
            // The callback runs after the frame and receives its number. Counting starts at 1
            // after a reset, so Frames(3) calls it with 1, 2 and 3.
            if (each) each(Loop::Get().FrameCount());
        }
    }

    // Records what `run` reads, then replays it on a new loop.
    std::vector<std::string> Record(const std::function<void()>& run) {
        // The recorder is the active session for as long as it lives, so everything to be recorded
        // has to happen inside `run`. It is gone when this returns, which leaves the place free
        // for a replayer.
        SessionRecorder recorder(42);
        run();
        return recorder.TakeChunks();
    }

    vell::test::TempApp app;
};

std::string Chunk(std::initializer_list<std::pair<int, std::string>> records) {
    std::string out;
    for (const auto& [tag, body] : records) {
        PutVarint(out, static_cast<uint64_t>(tag));
        // Tag 0 marks the start of a frame, and its body is the frame number, written as a bare
        // varint. Other tags carry their body as bytes. Records belong to the frame mark before
        // them.
        if (tag == 0)
            PutVarint(out, std::stoul(body));
        else
            PutBytes(out, body);
    }
    return out;
}

std::string Header(int format = 1, long frames = 3) {
    // The seed is the largest 64-bit value and is written as a string, because many JSON readers
    // hold numbers as doubles, which are exact only up to 2^53. Format and frame count are
    // parameters so that a case can make just one of them wrong.
    return R"({"format":)" + std::to_string(format) + R"(,"vell":"9.9","game":{"name":"g","path":"/g","digest":"d"},)" +
           R"("seed":"18446744073709551615","frames":)" + std::to_string(frames) +
           R"(,"launch":{"fast":"true"},"data":{"files":1,"bytes":2}})";
}

TEST_F(SessionTest, FileKeepsTheHeaderTheDataFolderAndTheChunks) {
    SessionFileData s;
    s.header.vellVersion = "1.2.3";
    s.header.gameName = "demo";
    s.header.gamePath = "/games/demo";
    s.header.gameDigest = "abc";
    s.header.seed = 18446744073709551615ull;  // past what a JSON number keeps exactly
    s.header.frames = 2;
    s.header.launch = {{"fast", "true"}, {"size", "960x640"}};
    s.data = {{"Definition", "sHotUrl:x\r\n"}, {"Lua/game/news.lua", "return 2"}};
    // The first chunk may hold a record ahead of its first frame mark, here "early". The second
    // chunk begins with a frame mark, as later chunks must, and the last frame, 2, agrees with the
    // header.
    s.chunks = {Chunk({{1, "early"}, {0, "1"}, {2, "one"}}), Chunk({{0, "2"}, {15, SessionSend{}.Encode()}})};
    const fs::path file = app.root() / "s.session";
    std::string error;
    ASSERT_TRUE(WriteSessionFile(file, s, error)) << error;
    auto back = ReadSessionFile(file, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->header.seed, s.header.seed);
    EXPECT_EQ(back->header.gamePath, "/games/demo");
    EXPECT_EQ(back->header.frames, 2);
    EXPECT_EQ(back->header.launch, s.header.launch);
    ASSERT_EQ(back->data.size(), 2u);
    EXPECT_EQ(back->data[1].path, "Lua/game/news.lua");
    EXPECT_EQ(back->data[1].bytes, "return 2");
    // Chunks come back unchanged byte for byte, including the record before frame 1.
    EXPECT_EQ(back->chunks, s.chunks);
}

TEST_F(SessionTest, FileThatDoesNotReadIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::string comment;
        std::vector<BundleEntry> entries;
        const char* error;
    };
    // Each case is a readable bundle with one thing wrong, so the expected message can be tied to
    // that fault. In the cut-off record, the bytes 0 and 1 mark frame 1, and 2 and 9 announce nine
    // bytes of a record that never follow.
    const std::vector<Case> cases = {
        {"a newer format", "vell session", {{"session.json", Header(2)}},
         "recorded in session format 2 by vell 9.9; this vell reads format 1 and older"},
        {"another zip", "items", {{"session.json", Header()}}, "not a session file"},
        {"no header", "vell session", {{"frames/000000", ""}}, "no header (session.json)"},
        {"a header that is no JSON", "vell session", {{"session.json", "{"}}, "its header is not a JSON object"},
        {"a header without the game", "vell session", {{"session.json", R"({"format":1})"}}, "lacks \"game\""},
        {"a seed that is no number", "vell session",
         {{"session.json", R"({"format":1,"vell":"1","game":{"name":"g","path":"/g","digest":"d"},"seed":"x",)"
                           R"("frames":1,"launch":{},"data":{"files":0,"bytes":0}})"}},
         "its header's seed is not a number"},
        {"a data path out of the folder", "vell session",
         {{"session.json", Header()}, {"data/../escape", "x"}}, "would leave the data folder"},
        {"a chunk out of order", "vell session", {{"session.json", Header()}, {"frames/000001", ""}},
         "frames/000001 is out of order"},
        {"a record cut off", "vell session", {{"session.json", Header()}, {"frames/000000", std::string("\x00\x01\x02\x09", 4)}},
         "a record of frame 1 is cut off"},
        {"frames that do not rise", "vell session",
         {{"session.json", Header()}, {"frames/000000", Chunk({{0, "2"}, {0, "2"}})}}, "do not rise after frame 2"},
        {"a record of unknown kind", "vell session",
         {{"session.json", Header()}, {"frames/000000", Chunk({{0, "1"}, {60, "x"}})}}, "unknown kind 60"},
        {"a send that does not read", "vell session",
         {{"session.json", Header()}, {"frames/000000", Chunk({{0, "1"}, {15, "\x09"}})}}, "a send of frame 1 does not read"},
        {"frames past the header's", "vell session",
         {{"session.json", Header(1, 3)}, {"frames/000000", Chunk({{0, "4"}})}}, "past the 3 frames of its header"},
        {"a later chunk not at a frame", "vell session",
         {{"session.json", Header()}, {"frames/000000", Chunk({{0, "1"}})}, {"frames/000001", Chunk({{2, "x"}})}},
         "frames/000001 does not begin with a frame"},
    };
    for (const Case& c : cases) {
        const fs::path file = app.root() / "bad.session";
        std::string error;
        // Written with the plain bundle writer, since these contents are not ones a session writer
        // should have to produce.
        ASSERT_TRUE(WriteBundleFile(file, c.comment, c.entries, error)) << c.what << ": " << error;
        EXPECT_FALSE(ReadSessionFile(file, error)) << c.what;
        // Looks for the telling part anywhere in the message, so the wording around it may change.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    // Starts with the signature of a zip entry but is no archive, so it has to fail on reading the
    // container, before any header is looked for. This call takes the bytes themselves instead of
    // a path.
    EXPECT_FALSE(ReadSession("PK\x03\x04 not really", error));
    EXPECT_NE(error.find("not a readable session file"), std::string::npos) << error;
}

TEST_F(SessionTest, SnapshotRefusesAFolderOverTheCap) {
    const fs::path data = app.root() / "data";
    vell::test::TempApp::Write(data / "Definition", "k:v\r\n");
    vell::test::TempApp::Write(data / "Lua" / "a.lua", std::string(3000, 'x'));
    std::string error;
    auto files = SnapshotFolder(data, 1 << 20, error);
    ASSERT_TRUE(files) << error;
    ASSERT_EQ(files->size(), 2u);
    // Paths are relative to the folder, use forward slashes and come in sorted order, with
    // "Definition" ahead of "Lua/a.lua".
    EXPECT_EQ((*files)[1].path, "Lua/a.lua");
    // The two files hold 5 + 3000 = 3005 bytes, over the cap of 2048. In whole MiB that cap prints
    // as 0, which explains the odd-looking text expected below.
    EXPECT_FALSE(SnapshotFolder(data, 2048, error));
    EXPECT_NE(error.find("more than the 0 MiB"), std::string::npos) << error;
    // A missing folder is an empty snapshot and not an error.
    EXPECT_TRUE(SnapshotFolder(app.root() / "none", 10, error)->empty());
}

TEST_F(SessionTest, ReplayServesValuesArrivalsAndTheClockFrameByFrame) {
    // The real clock gives times that a replay cannot arrive at by itself, so equal lists show
    // that they came from the recording.
    Loop::Get().UseRealClock();
    int reads = 0;
    std::vector<std::string> seen;
    auto step = [&](long frame) {
        // While recording, the reader runs and its result is passed through: 10, 20 and 30 in
        // frames 1 to 3.
        const int read = SessionValue<int>(SessionChannel::WallClock, [&] { return ++reads * 10; });
        EXPECT_EQ(read, reads * 10);
        Session::Active()->Arrivals(
            SessionChannel::Net,
            [&](const Session::Keep& keep) {
                // Frame n keeps n items, six over three frames. The differing counts would expose
                // items served in the wrong frame.
                for (long i = 0; i < frame; ++i) keep("item " + std::to_string(frame) + "." + std::to_string(i));
            },
            [&](std::string_view a) { seen.emplace_back(a); });
    };
    std::vector<double> times;
    auto chunks = Record([&] {
        Frames(3, [&](long frame) {
            step(frame);
            times.push_back(Loop::Get().RealtimeSinceStartup());
        });
    });
    EXPECT_TRUE(seen.empty());  // recording: the seam applies its arrivals itself

    Loop::Get().Reset();
    SessionReplayer replayer(chunks, 42, false);
    int replayedReads = 0;
    std::vector<double> replayedTimes;
    Frames(3, [&](long frame) {
        // If the reader ran, frame 1 would yield 1 instead of the recorded 10. The counter checked
        // after the loop confirms that it was not called at all.
        EXPECT_EQ(SessionValue<int>(SessionChannel::WallClock, [&] { return ++replayedReads; }), frame * 10);
        // The source must not be asked during a replay; the recorded items go straight to the
        // second callback, which recording left unused.
        Session::Active()->Arrivals(SessionChannel::Net, [&](const Session::Keep&) { ADD_FAILURE() << "read"; },
                                    [&](std::string_view a) { seen.emplace_back(a); });
        replayedTimes.push_back(Loop::Get().RealtimeSinceStartup());
        // Past what the frame recorded: the clock keeps its last value.
        EXPECT_EQ(Loop::Get().RealtimeSinceStartup(), replayedTimes.back());
    });
    EXPECT_EQ(replayedReads, 0);
    // Exact equality of doubles is intended: the times have to be stored without rounding.
    EXPECT_EQ(replayedTimes, times);
    EXPECT_EQ(seen, (std::vector<std::string>{"item 1.0", "item 2.0", "item 2.1", "item 3.0", "item 3.1", "item 3.2"}));
    EXPECT_TRUE(replayer.Difference().empty());
    EXPECT_FALSE(Loop::Get().QuitRequested());
}

TEST_F(SessionTest, TheFirstSendThatDiffersEndsTheReplayNamingTheFrame) {
    using K = SessionSend::Kind;
    const SessionSend frame20{K::Frame, "127.0.0.1:7000", std::string(20, 'a')};
    struct Case {
        std::vector<SessionSend> recorded, sent;
        const char* difference;
    };
    // In the second case both frames have 20 bytes and the first 18 agree, at indexes 0 to 17, so
    // the first difference is at byte 18. The fifth case sends nothing, so the missing send has to
    // be noticed without any call to Sends.
    const std::vector<Case> cases = {
        {{frame20}, {{K::Frame, "127.0.0.1:7000", std::string(24, 'a')}},
         "frame 2: the game sent a frame of 24 bytes to 127.0.0.1:7000; the recording has 20 bytes"},
        {{frame20}, {{K::Frame, "127.0.0.1:7000", std::string(18, 'a') + "bb"}},
         "frame 2: the game sent a frame of 20 bytes to 127.0.0.1:7000; the recording's bytes differ from byte 18 on"},
        {{{K::Web, "GET http://h/a", ""}}, {{K::Web, "GET http://h/b", ""}},
         "frame 2: the game sent a web request GET http://h/b (0 bytes); the recording has a web request GET http://h/a (0 bytes)"},
        {{}, {{K::PluginCall, "NSPay", "{}"}},
         "frame 2: the game sent a plug-in call NSPay (2 bytes); the recording has no more sends in this frame"},
        {{{K::PluginCall, "NSLogin", "{}"}}, {},
         "frame 2: the recording has a plug-in call NSLogin (2 bytes) here; this run did not send it"},
        {{frame20, {K::Close, "127.0.0.1:7000", ""}}, {frame20, {K::Connect, "127.0.0.1:7000", ""}},
         "frame 2: the game sent a connect to 127.0.0.1:7000; the recording has a close of the connection to 127.0.0.1:7000"},
    };
    for (const Case& c : cases) {
        Loop::Get().Reset();
        auto chunks = Record([&] {
            Frames(3, [&](long frame) {
                if (frame != 2) return;
                // True tells the caller to go ahead and really send, as it must while recording.
                // The replayer answers false to the same call.
                for (const SessionSend& s : c.recorded) EXPECT_TRUE(Session::Active()->Sends(s));
            });
        });
        Loop::Get().Reset();
        SessionReplayer replayer(chunks, 42, false);
        // Uses Run instead of Frames because a difference ends the replay by asking the loop to
        // quit, and Run is what yields the quit code checked below.
        Loop::Get().Run([&] {
            if (Loop::Get().FrameCount() == 2) {
                for (const SessionSend& s : c.sent) EXPECT_FALSE(replayer.Sends(s));  // nothing leaves
            }
            return Loop::Get().FrameCount() < 3;
        });
        // Tells the replayer the frame at which the run stopped and the three frames recorded, as
        // the owner of a replay does once the loop is done.
        replayer.RunEnded(Loop::Get().FrameCount(), 3);
        EXPECT_EQ(replayer.Difference(), c.difference);
        EXPECT_LE(Loop::Get().FrameCount(), 3) << c.difference;  // the replay ends there
        EXPECT_EQ(Loop::Get().QuitCode(), 1);
    }
}

TEST_F(SessionTest, WebCompletionsAreServedFromTheRecordingAtTheirFrame) {
    const fs::path file = app.root() / "revision";
    vell::test::TempApp::Write(file, "105");
    const std::string url = "file://" + file.string();
    long doneAt = 0;
    std::string body;
    FetchHandle fetch;
    auto start = [&] {
        fetch = WebClient::Get().Fetch(url, 1024, [&](FetchResult& r) {
            doneAt = Loop::Get().FrameCount();
            body.assign(r.body.begin(), r.body.end());
        });
    };
    auto chunks = Record([&] {
        // One frame passes before the fetch starts, and the replay below repeats the same steps,
        // so the request falls in the same place in both runs.
        Frames(1);
        start();
        Frames(3);
    });
    ASSERT_EQ(body, "105");
    // The frame in which the fetch completes depends on the machine, so it is remembered and not
    // assumed to be a fixed number.
    const long recordedAt = doneAt;

    fs::remove(file);  // the replay reads nothing
    Loop::Get().Reset();
    // Cleared so that values left over from the recording cannot satisfy the checks after the
    // replay.
    doneAt = 0;
    body.clear();
    SessionReplayer replayer(chunks, 42, false);
    Frames(1);
    start();
    Frames(3);
    EXPECT_EQ(body, "105");
    EXPECT_EQ(doneAt, recordedAt);
    EXPECT_TRUE(replayer.Difference().empty()) << replayer.Difference();
}

TEST_F(SessionTest, BackgroundJobsCompleteInTheFrameTheRecordingSawThem) {
    long doneAt = 0;
    // The job itself does nothing; its completion callback notes the frame in which the loop
    // delivered it.
    auto post = [&] { WorkerPool::Get().Post([] {}, [&] { doneAt = Loop::Get().FrameCount(); }); };
    auto chunks = Record([&] {
        WorkerPool::Get().SetHeld(true);  // a slow job: done in frame 4
        post();
        Frames(3);
        // Released after frame 3, so the completion is delivered in frame 4.
        WorkerPool::Get().SetHeld(false);
        Frames(2);
    });
    ASSERT_EQ(doneAt, 4);

    Loop::Get().Reset();
    doneAt = 0;
    SessionReplayer replayer(chunks, 42, false);
    // The pool is not held this time. The completion stays away through frame 3 and arrives in
    // frame 4 solely because the recording says so.
    post();  // the manual clock alone would complete it in frame 1
    Frames(3);
    EXPECT_EQ(doneAt, 0);
    Frames(2);
    EXPECT_EQ(doneAt, 4);
}

TEST_F(SessionTest, AWindowsInputReachesTheStageOfAReplayWithoutOne) {
    ui::Stage& stage = ui::Stage::Inst();
    auto chunks = Record([&] {
        Frames(1);
        PumpWindowInput(stage, [](const WindowEventSink& sink) {
            sink({WindowEvent::Kind::Size, ui::TouchPhase::Move, 0, 480, 320});
            sink({WindowEvent::Kind::Touch, ui::TouchPhase::Begin, 1, 40, 50});
        });
        Frames(1);
    });
    // Recording passes the events on to the stage as well, so the recorded run reacts to its
    // window as usual.
    EXPECT_TRUE(stage.IsTouchDown(1));

    Loop::Get().Reset();
    // Lifts the touch left by the recording; without this the same check after the replay would
    // hold trivially.
    stage.Reset();
    SessionReplayer replayer(chunks, 42, false);
    stage.AddInput(replayer.WindowInput());
    Frames(1);  // the stand-in pumps in frame 1, as the recording's window did
    EXPECT_TRUE(stage.IsTouchDown(1));
    EXPECT_EQ(stage.GetTouchPosition(1).x, 40);
    EXPECT_EQ(stage.width(), 480);
}

TEST_F(SessionTest, EntropyFollowsTheSessionsSeed) {
    // Three draws show that the whole sequence follows the seed: equal for 7 and 7, different for
    // 8. Each recorder below ends with its braces before the next one starts.
    auto draws = [] { return std::vector<uint64_t>{Entropy(), Entropy(), Entropy()}; };
    std::vector<uint64_t> a, b, c;
    { SessionRecorder r(7); a = draws(); }
    { SessionRecorder r(7); b = draws(); }
    { SessionRecorder r(8); c = draws(); }
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a[0], a[1]);
    // The last recorder is gone, and with it the active session, so nothing carries over into the
    // next test.
    EXPECT_EQ(Session::Active(), nullptr);
}

}  // namespace
