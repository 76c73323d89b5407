/*
 * Runs whole update passes against a test HTTP server and a temporary app folder. A test lays out
 * three states (packaged files, the local copy and the server's release), starts a check, and runs
 * frames until a callback or condition is met. It then compares the recorded reports, the server's
 * request counts, the log and the files on disk. The inner-outer check normally comes before the
 * hot check, because it reads the local manifest that the hot check compares with. A kind, scripts
 * or resources, stores its new revision only when its files and manifest are in place, so a failed
 * pass is tried again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "script/Lua.h"
#include "update/DownloadController.h"
#include "update/HotUpdateController.h"
#include "update/UpdateFixture.h"

using namespace vell;
using test::File;
namespace fs = std::filesystem;

namespace {

// The callbacks installed by Controller write into reports and ended, which live in the fixture.
// Tests that run several passes clear reports between them, while ended keeps counting.
class PipelineTest : public test::UpdateFixture {
protected:
    // Builder with the reports recorded: "code" for the plain ones, "5 done/max", "-1 text".
    HotUpdateController* Controller() {
        HotUpdateController* c = HotUpdateController::Builder();
        // Plain reports are expected to carry 1, 1 and an empty text and are recorded as the bare
        // code. Any other arguments add " ?", so that a wrong argument makes the comparison of the
        // report list fail without a check of its own.
        c->checkCall = [this](int32_t code, int32_t a, int32_t b, const std::string& text) {
            if (code == 5)
                reports.push_back("5 " + std::to_string(a) + "/" + std::to_string(b));
            else if (code == -1)
                reports.push_back("-1 " + text);
            else
                reports.push_back(std::to_string(code) + (a == 1 && b == 1 && text.empty() ? "" : " ?"));
        };
        c->endCall = [this] { ++ended; };
        return c;
    }
    // The flag is captured by reference, which works because the function waits for the callback
    // before it returns. A failed ASSERT leaves only this helper; the calling test goes on and
    // fails at its own checks.
    void InOut() {
        bool done = false;
        Controller()->StartCheckInOut([&] { done = true; });
        ASSERT_TRUE(RunUntil([&] { return done; }));
    }
    void Hot() {
        // Compares with the count before the start, so the helper also works for a second or third
        // pass in one test.
        int before = ended;
        Controller()->StartHotCheck();
        ASSERT_TRUE(RunUntil([&] { return ended > before; }));
        // Lets two more frames pass so that the checks see the state after the end callback has
        // returned, not the state in the middle of it.
        RunFrames(2);
    }
    // The inner-outer check, then the hot check, as a game starts.
    void Both() {
        InOut();
        Hot();
    }
    // Builds the server address of a script file. The same string is the key under which
    // DownloadController finds a node and the text that a failure report quotes.
    std::string Lua(const std::string& name) const { return hot + "/Lua/" + name; }

    std::vector<std::string> reports;
    int ended = 0;
};

using Reports = std::vector<std::string>;

const std::vector<File> kPackagedLua = {{"main.lua", "print('main 100')"}, {"game/x.lua", "return 'x 100'"}};
const std::vector<File> kPackagedRes = {{"ui.bundle", "bundle 100"}};

// With equal revisions the pass reports 1, 3 and 8 and stops there. Nothing is written locally and
// the server's manifest is not even requested, so a start without an update costs only the
// revision requests.
TEST_F(PipelineTest, ServerNotAheadReports138AndWritesNothing) {
    Packaged(100, 100, kPackagedLua, kPackagedRes);
    Server(100, 100, kPackagedLua, kPackagedRes);
    Both();
    EXPECT_EQ(reports, (Reports{"1", "3", "8"}));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(AppMgr::Inst().SrcVersion(), "100");
    EXPECT_EQ(AppMgr::Inst().ResVersion(), "100");
    for (const char* f : {"src_revision", "res_revision", "src_versions_streaming", "res_versions_streaming"})
        EXPECT_FALSE(DataExists(f)) << f;
    EXPECT_EQ(server.Count("/cdn/src_versions_streaming"), 0);
    // The log lines of both checks, byte for byte.
    EXPECT_TRUE(Logged("检查内外版本 outerSrcRevision 获取失败！"));
    EXPECT_TRUE(Logged("检查内外版本 outerResRevision 获取失败！"));
    // There is no local copy in this test, so both outer revisions count as 0 and the packaged
    // ones are ahead.
    EXPECT_TRUE(Logged(
        "检查内外版本 innerSrcRevision:100   outerSrcRevision:0  innerResRevision:100  outerResRevision:0"));
    EXPECT_TRUE(Logged("热更地址：" + hot));
    EXPECT_TRUE(Logged("热更版本号 Src innerSrcRevision:100, outerSrcRevision:0, neterSrcRevision:100"));
    EXPECT_TRUE(Logged("热更版本号 Res innerResRevision:100, outerResRevision:0, neterResRevision:100"));
    // The pass ends with the object inactive and the collections empty.
    HotUpdateController* c = HotUpdateController::__instance__.Get();
    // The controller stays reachable after the pass: its object is switched off and persistent
    // instead of being destroyed, so the next Builder call can start from emptied collections.
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->gameObject()->activeSelf());
    EXPECT_TRUE(c->gameObject()->persistent());
    EXPECT_EQ(c->gameObject()->name(), "HotUpdate");
    EXPECT_TRUE(c->callLst.empty());
    EXPECT_TRUE(c->innerSrcDic.Empty());
}

// A server that cannot be asked looks like one without an update in the reports, but the log says
// which address failed and why.
TEST_F(PipelineTest, UnreachableServerRevisionsAreLoggedWithTheirAddress) {
    Packaged(100, 100, kPackagedLua, kPackagedRes);
    Server(100, 100, kPackagedLua, kPackagedRes);
    server.SetMode("/cdn/src_revision", test::UpdateServer::Mode::ServerError);
    server.SetMode("/cdn/res_revision", test::UpdateServer::Mode::NotFound);
    Both();
    EXPECT_EQ(reports, (Reports{"1", "3", "8"}));
    EXPECT_TRUE(Logged("热更版本号 neterSrcRevision 获取失败！url:" + hot +
                       "/src_revision web.error:HTTP/1.1 500 Internal Server Error"));
    EXPECT_TRUE(Logged("热更版本号 neterResRevision 获取失败！url:" + hot +
                       "/res_revision web.error:HTTP/1.1 404 Not Found"));

    // The body alone would parse as revision 5, but the mode makes the server answer 500. The
    // forced check must then say "not outdated", so that a server fault does not lock players out
    // of a working app.
    server.Put("/cdn/revision", "5");
    server.SetMode("/cdn/revision", test::UpdateServer::Mode::ServerError);
    std::optional<bool> outdated;
    HotUpdateController::Builder()->StartCheckForceUpdate([&](bool v) { outdated = v; });
    ASSERT_TRUE(RunUntil([&] { return outdated.has_value(); }));
    EXPECT_FALSE(*outdated);
    EXPECT_TRUE(Logged("强更版本号 netRevision 获取失败！url:" + hot + "/revision web.error:HTTP/1.1 500 Internal Server Error"));
}

TEST_F(PipelineTest, ScriptsAheadDownloadsTheChangedFile) {
    Packaged(100, 100, kPackagedLua, kPackagedRes);
    const std::string x105 = "return 'x 105'";
    // Only game/x.lua differs from the package. main.lua has the same content in both, so its
    // digest matches and it is neither requested nor copied to the local folder.
    Server(105, 100, {{"main.lua", "print('main 100')"}, {"game/x.lua", x105}}, kPackagedRes);
    Both();
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "5 1/1", "6", "7", "8"}));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(DataFile("src_revision"), "105");
    // The revision of the kind that was not behind is written too, with its unchanged value, once
    // the pass reaches the writing stage.
    EXPECT_EQ(DataFile("res_revision"), "100");
    EXPECT_EQ(DataFile("Lua/game/x.lua"), x105);
    EXPECT_FALSE(DataExists("Lua/game/x.lua.tmp"));
    EXPECT_FALSE(DataExists("Lua/main.lua"));
    EXPECT_EQ(server.Count("/cdn/Lua/game/x.lua"), 1);
    EXPECT_EQ(server.Count("/cdn/Lua/main.lua"), 0);
    // Resources were not behind: their server manifest is never asked for.
    EXPECT_EQ(server.Count("/cdn/res_versions_streaming"), 0);
    // SrcVersion still gives the packaged revision after the update. What changed is the outside
    // list, which sends LuaPath to the downloaded copy for this name.
    EXPECT_EQ(AppMgr::Inst().SrcVersion(), "100");
    EXPECT_EQ(AppMgr::Inst().outSideSrcLst, (std::vector<std::string>{"game/x.lua"}));
    EXPECT_TRUE(AppMgr::Inst().outSideResLst.empty());

    ManifestDic local = ParseManifest(*DataFile("src_versions_streaming"));
    ASSERT_EQ(local.Size(), 1u);
    EXPECT_EQ(local.Find("game/x.lua")->md5, test::Md5Hex(x105));
    EXPECT_EQ(local.Find("game/x.lua")->fileSize, static_cast<int64_t>(x105.size()));
    EXPECT_EQ(DataFile("res_versions_streaming"), "");  // rewritten, with nothing downloaded
    std::string path;
    EXPECT_TRUE(AppMgr::Inst().LuaPath("game/x.lua", path));
    EXPECT_EQ(path, (app.data() / "Lua/game/x.lua").string());

    // The next start reads the local copy: the file goes to the outside list, the server is not ahead.
    reports.clear();
    // Stands in for a fresh start, in which the list would be empty. The inner-outer check has to
    // fill it again from the local manifest, and the stored revision 105 now equals the server's,
    // so no download follows.
    AppMgr::Inst().outSideSrcLst.clear();
    Both();
    EXPECT_EQ(reports, (Reports{"1", "3", "8"}));
    EXPECT_EQ(AppMgr::Inst().outSideSrcLst, (std::vector<std::string>{"game/x.lua"}));
    EXPECT_EQ(AppMgr::Inst().SrcVersion(), "100");
}

class FailedDownloadTest : public PipelineTest,
                           public ::testing::WithParamInterface<test::UpdateServer::Mode> {};

TEST_P(FailedDownloadTest, ReportsMinusOneAndHoldsItsKindBack) {
    Packaged(100, 100, kPackagedLua, kPackagedRes);
    // A body of 64 KiB leaves room for the connection to break after part of the data has arrived,
    // which is what the CutBody case is about.
    Server(105, 100, {{"game/x.lua", std::string(64 * 1024, 'n')}}, kPackagedRes);
    server.SetMode("/cdn/Lua/game/x.lua", GetParam());
    test::TempApp::Write(app.data() / "Lua/game/x.lua", "old");  // a file already there stays as it was
    Both();
    // The failure is reported before the progress report of the same file. Progress counts files
    // that are settled, failed ones included, so it still reaches 1/1 and the pass runs on to its
    // end.
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "-1 " + Lua("game/x.lua") + " is download fail", "5 1/1", "6",
                                "7", "8"}));
    // The script revision stays unwritten, so the next check finds the server ahead and tries
    // again. The resource revision is stored as usual, because each kind is judged by itself.
    EXPECT_FALSE(DataExists("src_revision"));
    EXPECT_EQ(DataFile("res_revision"), "100");
    EXPECT_EQ(DataFile("src_versions_streaming"), "");
    EXPECT_EQ(DataFile("Lua/game/x.lua"), "old");
    EXPECT_FALSE(DataExists("Lua/game/x.lua.tmp"));
    EXPECT_TRUE(AllLoggedAs("Load Fail: ", engine::LogType::Log));
    EXPECT_TRUE(AppMgr::Inst().outSideSrcLst.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedDownloadTest,
                         ::testing::Values(test::UpdateServer::Mode::NotFound,
                                           test::UpdateServer::Mode::ServerError,
                                           test::UpdateServer::Mode::Reset),
                         [](const auto& info) {
                             // The names become part of the test names, where GoogleTest accepts
                             // only letters, digits and underscores.
                             switch (info.param) {
                                 case test::UpdateServer::Mode::NotFound: return "NotFound";
                                 case test::UpdateServer::Mode::ServerError: return "ServerError";
                                 default: return "CutBody";
                             }
                         });

TEST_F(PipelineTest, ServerAheadWithNothingDifferentReports1278) {
    Packaged(100, 100, kPackagedLua, kPackagedRes);
    // Both server revisions are ahead, but each digest equals the packaged one, so the download
    // stage with its reports 4, 5 and 6 is skipped.
    Server(105, 105, kPackagedLua, kPackagedRes);
    Both();
    EXPECT_EQ(reports, (Reports{"1", "2", "7", "8"}));
    EXPECT_FALSE(DataExists("src_revision"));
    EXPECT_FALSE(DataExists("src_versions_streaming"));
    // Still ahead next time.
    reports.clear();
    // No revision was stored by the first pass, so the second one sees the same gap and compares
    // the manifests again, with the same reports.
    Both();
    EXPECT_EQ(reports, (Reports{"1", "2", "7", "8"}));
}

TEST_F(PipelineTest, InOutCheckListsOnlyLocalFilesThatDifferFromThePackagedOnes) {
    Packaged(100, 100, {{"same.lua", "s"}, {"other.lua", "o 100"}});
    // Four local files, of which one is to be listed: same.lua has the packaged digest, other.lua
    // differs, and the last two names would lead out of the folder. The local resource revision
    // equals the packaged one, so that kind has nothing to compare.
    Local(105, 100, {{"same.lua", "s"}, {"other.lua", "o 105"}, {"../evil.lua", "e"}, {"/abs.lua", "a"}});
    AppMgr::Inst().outSideSrcLst = {"kept.lua"};
    InOut();
    EXPECT_EQ(AppMgr::Inst().outSideSrcLst, (std::vector<std::string>{"kept.lua", "other.lua"}));
    EXPECT_TRUE(AppMgr::Inst().outSideResLst.empty());
    EXPECT_TRUE(
        Logged("检查内外版本 innerSrcRevision:100   outerSrcRevision:105  innerResRevision:100  "
               "outerResRevision:100"));
    // The resource manifests were not read (none exists locally, so reading would have logged).
    EXPECT_FALSE(Logged("检查内外版本 PersistentDataPath - ResVersionsStreaming 获取失败！"));
    // Removing the file makes the absence of the log line meaningful: if the check tried to read
    // the manifest now, it would log the failure.
    fs::remove(app.data() / "res_versions_streaming");
    InOut();
    EXPECT_FALSE(Logged("检查内外版本 PersistentDataPath - ResVersionsStreaming 获取失败！"));
    EXPECT_EQ(AppMgr::Inst().outSideSrcLst.size(), 2u);  // a name is listed once
}

// When the package is newer than the local copy, the local files are out of date and must not be
// put on the outside list. The packaged manifest is deleted first so that any attempt to read it
// would show in the log.
TEST_F(PipelineTest, InOutCheckWithNewerPackageReadsNoManifest) {
    Packaged(105, 105, {{"a.lua", "a"}});
    Local(100, 100, {{"a.lua", "old"}});
    fs::remove(app.streaming() / "src_versions_streaming");
    InOut();
    EXPECT_TRUE(AppMgr::Inst().outSideSrcLst.empty());
    EXPECT_FALSE(LoggedPrefix("检查内外版本 StreamingAssetsPath"));
}

TEST_F(PipelineTest, InOutCheckLogsWhatItCannotRead) {
    // No packaged revisions at all; local revisions above 0 make both kinds read their manifests.
    Local(3, 4, {});
    fs::remove(app.data() / "src_versions_streaming");
    fs::remove(app.data() / "res_versions_streaming");
    InOut();
    const std::string prefix[] = {
        "检查内外版本 innerSrcRevision 获取失败！web.error:",
        "检查内外版本 innerResRevision 获取失败！web.error:",
        "检查内外版本 StreamingAssetsPath - SrcVersionsStreaming 获取失败！web.error:",
        "检查内外版本 StreamingAssetsPath - ResVersionsStreaming 获取失败！web.error:"};
    for (auto& p : prefix) {
        auto it = std::find_if(logs.begin(), logs.end(), [&](auto& l) { return l.rfind(p, 0) == 0; });
        // The fixed start of the line is matched exactly, while the error text behind it depends
        // on the request and is only required to be there.
        ASSERT_NE(it, logs.end()) << p;
        EXPECT_GT(it->size(), p.size()) << "the request's error text follows";
    }
    EXPECT_TRUE(Logged("检查内外版本 PersistentDataPath - SrcVersionsStreaming 获取失败！"));
    EXPECT_TRUE(Logged("检查内外版本 PersistentDataPath - ResVersionsStreaming 获取失败！"));
    // Ordinary log lines, which the log file takes with its default switches.
    EXPECT_TRUE(AllLoggedAs("检查内外版本", engine::LogType::Log));
    // A revision that cannot be read takes part as 0, which is why local revisions 3 and 4 are
    // ahead in this test.
    EXPECT_TRUE(Logged(
        "检查内外版本 innerSrcRevision:0   outerSrcRevision:3  innerResRevision:0  outerResRevision:4"));
}

TEST_F(PipelineTest, QueueingFollowsTheLocalManifestFirst) {
    Packaged(100, 100,
             {{"local-differs.lua", "p"},
              {"packaged-same.lua", "p2"},
              {"local-same.lua", "old"},
              {"packaged-differs.lua", "p3"}});
    // The local copy (read by the inner-outer check) knows two of the files.
    Local(101, 100, {{"local-differs.lua", "l"}, {"local-same.lua", "s"}});
    // Each name covers one rule. local-differs.lua equals the package but not the local copy, so
    // it is fetched; local-same.lua equals the local copy but not the package, so it is not. The
    // other names have no local entry and are compared with the package: packaged-same.lua
    // matches, packaged-differs.lua does not, and new.lua is in neither. That makes three
    // downloads.
    Server(105, 100,
           {{"local-differs.lua", "p"},
            {"packaged-same.lua", "p2"},
            {"local-same.lua", "s"},
            {"packaged-differs.lua", "n3"},
            {"new.lua", "n"}});
    Both();
    EXPECT_EQ(server.Count("/cdn/Lua/local-differs.lua"), 1) << "local digest differs, packaged one is equal";
    EXPECT_EQ(server.Count("/cdn/Lua/packaged-same.lua"), 0);
    EXPECT_EQ(server.Count("/cdn/Lua/local-same.lua"), 0);
    EXPECT_EQ(server.Count("/cdn/Lua/packaged-differs.lua"), 1);
    EXPECT_EQ(server.Count("/cdn/Lua/new.lua"), 1);
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "5 1/3", "5 2/3", "5 3/3", "6", "7", "8"}));
    // The local manifest keeps what it had and takes in what arrived.
    ManifestDic local = ParseManifest(*DataFile("src_versions_streaming"));
    // The two entries that were there plus the two names that are new to the local copy.
    // local-differs.lua is replaced by its new version and does not add an entry.
    EXPECT_EQ(local.Size(), 4u);
    EXPECT_EQ(local.Find("local-differs.lua")->md5, test::Md5Hex("p"));
    EXPECT_EQ(local.Find("local-same.lua")->md5, test::Md5Hex("s"));
    auto& outside = AppMgr::Inst().outSideSrcLst;
    // Exactly one listing each, although local-same.lua was found by the inner-outer check and the
    // new files were added by the download.
    EXPECT_EQ(std::count(outside.begin(), outside.end(), "new.lua"), 1);
    EXPECT_EQ(std::count(outside.begin(), outside.end(), "packaged-differs.lua"), 1);
    EXPECT_EQ(std::count(outside.begin(), outside.end(), "local-same.lua"), 1);
}

TEST_F(PipelineTest, PollReportsFilesFinishedInOneFrameFromTheEndOfTheQueue) {
    Packaged(100, 100, {});
    server.Put("/cdn/src_revision", "105");
    server.Put("/cdn/res_revision", "100");
    server.Put("/cdn/src_versions_streaming", ManifestOf({{"a.lua", "a"}, {"b.lua", "b"}, {"c.lua", "c"}}));
    for (const char* p : {"/cdn/Lua/a.lua", "/cdn/Lua/b.lua", "/cdn/Lua/c.lua"})
        server.SetMode(p, test::UpdateServer::Mode::Hold);  // and absent: each answers 404 once let go
    Controller()->StartHotCheck();
    // Waits until the server holds all three requests, so that none of the answers can arrive
    // early and be reported in a frame of its own.
    ASSERT_TRUE(RunUntil([&] { return server.Held() == 3; }));
    server.Release();
    // Let all three answers arrive before the frame that delivers them.
    engine::WebClient::Get().Wait(0.3);
    ASSERT_TRUE(RunUntil([&] { return ended == 1; }));
    // The poll walks its list from the end, so files that finish in the same frame are reported as
    // c, b, a. The counter still rises from 1/3 to 3/3, and each failure comes directly before its
    // progress report.
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "-1 " + Lua("c.lua") + " is download fail", "5 1/3",
                                "-1 " + Lua("b.lua") + " is download fail", "5 2/3",
                                "-1 " + Lua("a.lua") + " is download fail", "5 3/3", "6", "7", "8"}));
}

TEST_F(PipelineTest, UnsafeServerNamesAreSettledAsFailedAndNeverUsed) {
    Packaged(100, 100, {});
    // The last name contains a NUL, so its length of 7 is given explicitly; a plain literal would
    // end after the n.
    const std::vector<std::string> bad = {"../escape.lua", "/abs.lua", "a\\b.lua", "C:x.lua",
                                          std::string("n\0l.lua", 7)};
    std::string manifest = ManifestOf({{"good.lua", "g"}});
    for (auto& b : bad) {
        // ToJson does not escape, so these lines are put together by hand. The NUL and the
        // backslash need their JSON escapes for the name to arrive at the controller as intended.
        std::string name = b == bad.back() ? "n\\u0000l.lua" : b == bad[2] ? "a\\\\b.lua" : b;
        manifest += "{\"fileName\":\"" + name + "\", \"md5\":\"x\", \"fileSize\":1}\n";
    }
    server.Put("/cdn/src_revision", "105");
    server.Put("/cdn/res_revision", "100");
    server.Put("/cdn/src_versions_streaming", manifest);
    server.Put("/cdn/Lua/good.lua", "g");
    Both();
    // Three opening reports (1, 2, 4), two for each refused name (-1 and 5), one progress report
    // for good.lua, and the closing 6, 7 and 8. With five refused names that is 17.
    ASSERT_EQ(reports.size(), 3u + 2 * bad.size() + 1 + 3);
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](auto& r) { return r.rfind("-1 ", 0) == 0; }),
              static_cast<long>(bad.size()));
    EXPECT_TRUE(std::find(reports.begin(), reports.end(),
                          "-1 " + Lua("../escape.lua") + " is download fail") != reports.end());
    // The refused names do not stop the good file from being installed and recorded. They do count
    // as failures, so the script revision is held back.
    EXPECT_EQ(DataFile("Lua/good.lua"), "g");
    EXPECT_FALSE(DataExists("src_revision"));
    EXPECT_FALSE(fs::exists(app.data().parent_path() / "escape.lua"));
    EXPECT_FALSE(fs::exists("/abs.lua"));
    ManifestDic local = ParseManifest(*DataFile("src_versions_streaming"));
    EXPECT_EQ(local.Size(), 1u);
    EXPECT_EQ(AppMgr::Inst().outSideSrcLst, (std::vector<std::string>{"good.lua"}));
}

TEST_F(PipelineTest, MissingServerManifestHoldsItsKindBack) {
    Packaged(100, 100, {}, {});
    Server(105, 105, {}, {{"r.bin", "r105"}});
    server.Remove("/cdn/src_versions_streaming");
    Both();
    // Only the resource file is queued, hence 1/1. A manifest that cannot be fetched gives no -1
    // report; its effect is that the script revision stays unwritten while the resources are
    // updated in full.
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "5 1/1", "6", "7", "8"}));
    EXPECT_FALSE(DataExists("src_revision"));
    EXPECT_EQ(DataFile("res_revision"), "105");
    EXPECT_EQ(DataFile("Res/r.bin"), "r105");
    EXPECT_EQ(AppMgr::Inst().outSideResLst, (std::vector<std::string>{"r.bin"}));
}

// One case for each local file that the pass writes at its end for the script kind: the manifest
// copy and the revision.
struct WriteFailCase {
    const char* name;
    const char* blocked;  // a local file that cannot be replaced: a folder stands in its place
};

// GoogleTest calls this to print the parameter. Without it a failure would show the raw bytes of
// the struct.
void PrintTo(const WriteFailCase& k, std::ostream* os) { *os << k.name; }

class FailedWriteTest : public PipelineTest, public ::testing::WithParamInterface<WriteFailCase> {};

TEST_P(FailedWriteTest, ReportsMinusOneWithThePathAndHoldsTheRevisionBack) {
    Packaged(100, 100, {}, {});
    Server(105, 105, {{"s.lua", "s"}}, {{"r.bin", "r"}});
    // A folder with something inside it cannot be replaced by a file, so the write fails the same
    // way whatever rights the test runs with. The rest of the pass is left undisturbed.
    fs::create_directories(app.data() / GetParam().blocked / "blocker");
    Both();
    const std::string path = (app.data() / GetParam().blocked).string();
    // Five reports up to the last download, one write failure, then 7 and 8. The fixed length is
    // asserted first because the lines below index and slice the list.
    ASSERT_EQ(reports.size(), 8u) << ::testing::PrintToString(reports);
    EXPECT_EQ(Reports(reports.begin(), reports.begin() + 5), (Reports{"1", "2", "4", "5 1/2", "5 2/2"}));
    const std::string prefix = "-1 " + path + " is write fail: ";
    EXPECT_EQ(reports[5].rfind(prefix, 0), 0u) << reports[5];
    // The reason comes from the system and varies, so only its presence is checked.
    EXPECT_GT(reports[5].size(), prefix.size()) << "the reason follows";
    // No report 6: the local copy was not written whole. The pass still ends.
    EXPECT_EQ(Reports(reports.begin() + 6, reports.end()), (Reports{"7", "8"}));
    EXPECT_EQ(ended, 1);
    // Asks for a regular file instead of mere existence, because in the Revision case the blocking
    // folder itself stands at this path.
    EXPECT_FALSE(fs::is_regular_file(app.data() / "src_revision"));
    // The other kind is written as usual.
    EXPECT_EQ(DataFile("res_revision"), "105");
    EXPECT_EQ(DataFile("Res/r.bin"), "r");
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedWriteTest,
                         ::testing::Values(WriteFailCase{"Manifest", "src_versions_streaming"},
                                           WriteFailCase{"Revision", "src_revision"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, FilesAKilledPassLeftInPlaceAreNotFetchedAgain) {
    Packaged(100, 100, {});
    const std::vector<File> release = {{"a.lua", "a 105"}, {"b.lua", "b 105"}, {"c.lua", "c 105"}};
    Server(105, 100, release);
    // A killed pass had replaced a.lua; b.lua is still the old version, c.lua never arrived.
    Local(100, 100, {{"b.lua", "b 100"}});
    // a.lua already has the released bytes, but neither the local nor the packaged manifest
    // mentions it. The pass can only recognise it by the content on disk. b.lua has the old bytes,
    // and c.lua is missing.
    test::TempApp::Write(app.data() / "Lua/a.lua", "a 105");
    test::TempApp::Write(app.data() / "Lua/b.lua", "b 100");
    Both();
    EXPECT_EQ(server.Count("/cdn/Lua/a.lua"), 0);
    EXPECT_EQ(server.Count("/cdn/Lua/b.lua"), 1);
    EXPECT_EQ(server.Count("/cdn/Lua/c.lua"), 1);
    // The file that is already in place is still one of the three in the progress count, even
    // though no request is made for it.
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "5 1/3", "5 2/3", "5 3/3", "6", "7", "8"}));
    EXPECT_EQ(DataFile("src_revision"), "105");
    ManifestDic local = ParseManifest(*DataFile("src_versions_streaming"));
    for (const File& f : release) {
        ASSERT_TRUE(local.Find(f.name)) << f.name;
        // The file that was not fetched must be recorded with its digest as well. Otherwise the
        // local manifest would be incomplete while the revision says 105.
        EXPECT_EQ(local.Find(f.name)->md5, test::Md5Hex(f.bytes)) << f.name;
        EXPECT_EQ(DataFile("Lua/" + f.name), f.bytes) << f.name;
    }
}

// served and listed are separate so that the server can send something other than what its
// manifest describes. With digest false the manifest line has an empty md5.
struct VerifyCase {
    const char* name;
    std::string served;  // what the server sends for the file
    std::string listed;  // the file the manifest describes (digest and size)
    int64_t size;        // the manifest's size; -1: the listed file's
    bool verify;         // bVerifyDownloads
    bool installed;
    bool digest = true;  // the manifest gives the listed file's md5
};

void PrintTo(const VerifyCase& k, std::ostream* os) { *os << k.name; }

class VerifyTest : public PipelineTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTest, ChecksEachDownloadBeforeItReplacesAFile) {
    const VerifyCase& k = GetParam();
    if (!k.verify)
        test::TempApp::Write(app.streaming() / "Definition", "sHotUrl:" + hot + "\r\nbVerifyDownloads:false\r\n");
    Packaged(100, 100, {});
    Server(105, 100, {});
    // A negative size stands for "use the real length of the listed file"; any other value goes
    // into the manifest as it is, right or wrong.
    const int64_t size = k.size < 0 ? static_cast<int64_t>(k.listed.size()) : k.size;
    server.Put("/cdn/src_versions_streaming",
               Structure::StreamingNMS("x.lua", k.digest ? test::Md5Hex(k.listed) : "", size).ToJson() + "\n");
    server.Put("/cdn/Lua/x.lua", k.served);
    // An old file is in place in each case. An accepted download must replace it, and a refused
    // one must leave it untouched and remove its temporary file.
    test::TempApp::Write(app.data() / "Lua/x.lua", "old");
    Both();
    if (k.installed) {
        EXPECT_EQ(reports, (Reports{"1", "2", "4", "5 1/1", "6", "7", "8"}));
        EXPECT_EQ(DataFile("Lua/x.lua"), k.served);
        EXPECT_EQ(DataFile("src_revision"), "105");
    } else {
        EXPECT_EQ(reports,
                  (Reports{"1", "2", "4", "-1 " + Lua("x.lua") + " is download fail", "5 1/1", "6", "7", "8"}));
        EXPECT_EQ(DataFile("Lua/x.lua"), "old");
        EXPECT_FALSE(DataExists("Lua/x.lua.tmp"));
        EXPECT_FALSE(DataExists("src_revision"));
        EXPECT_TRUE(LoggedPrefix("Load Fail: ")) << ::testing::PrintToString(logs);
        EXPECT_TRUE(AppMgr::Inst().outSideSrcLst.empty());
    }
}

const std::string kBig(256 * 1024, 'b');

// Switching the check off lets a wrong or missing digest pass, but not a body longer than the
// manifest's size: 262144 bytes against 1000 fail either way. With the check on, a size that is
// off by one is enough: "good" has 4 bytes and the manifest says 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyTest,
    ::testing::Values(VerifyCase{"Matching", "good", "good", -1, true, true},
                      VerifyCase{"TamperedSameSize", "evil", "good", -1, true, false},
                      VerifyCase{"WrongSizeInManifest", "good", "good", 5, true, false},
                      // The transfer stops at the manifest's size instead of reading the rest.
                      VerifyCase{"LongerThanTheManifestSays", kBig, kBig, 1000, true, false},
                      VerifyCase{"TamperedWithTheCheckOff", "evil", "good", -1, false, true},
                      VerifyCase{"LongerWithTheCheckOff", kBig, kBig, 1000, false, false},
                      // A file the manifest gives no digest for cannot be checked, so it is refused.
                      VerifyCase{"NoDigest", "good", "good", -1, true, false, false},
                      VerifyCase{"NoDigestWithTheCheckOff", "good", "good", -1, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, RevisionAndManifestBodiesHaveCaps) {
    Packaged(100, 100, {});
    // A revision text of 65 bytes is not a revision, though it would parse.
    server.Put("/cdn/src_revision", "105" + std::string(62, ' '));
    server.Put("/cdn/res_revision", "100");
    Both();
    EXPECT_EQ(reports, (Reports{"1", "3", "8"}));

    // Manifests may pass the web client's default cap (16 MiB), up to 64 MiB.
    reports.clear();
    server.Put("/cdn/src_revision", "105");
    server.Put("/cdn/src_versions_streaming",
               Structure::StreamingNMS("a.lua", test::Md5Hex("a"), 1).ToJson() + std::string(20 << 20, ' ') + "\n");
    server.Put("/cdn/Lua/a.lua", "a");
    Both();
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "5 1/1", "6", "7", "8"}));
    EXPECT_EQ(DataFile("Lua/a.lua"), "a");

    reports.clear();
    // Revision 105 is stored locally by now, so the server needs a higher one for the manifest to
    // be requested again.
    server.Put("/cdn/src_revision", "106");
    server.Put("/cdn/src_versions_streaming", std::string((64 << 20) + 1, ' '));
    Both();
    // A manifest one byte over 64 MiB is treated as not fetched. Nothing is queued, so the reports
    // match those of a release without differences, and the stored revision stays at 105.
    EXPECT_EQ(reports, (Reports{"1", "2", "7", "8"}));
    EXPECT_EQ(DataFile("src_revision"), "105");
}

TEST_F(PipelineTest, OnlyABoundedNumberOfDownloadsIsInFlight) {
    // 50,000 files the server holds and then does not have: all fail, nothing is written.
    constexpr int kFiles = 50000;
    Packaged(100, 100, {});
    Server(105, 100, {});
    std::string manifest;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".lua";
        manifest += Structure::StreamingNMS(name, test::Md5Hex(name), 10).ToJson() + "\n";
        // Holding the requests keeps the transfers open, which makes the number in flight
        // observable. The files do not exist on the server, so each one fails once it is let go.
        server.SetMode("/cdn/Lua/" + name, test::UpdateServer::Mode::Hold);
    }
    server.Put("/cdn/src_versions_streaming", manifest);
    HotUpdateController* c = Controller();
    int finished = 0;
    // Takes the place of the recording callback. Progress must rise by exactly one per file with a
    // constant total, which proves that no file is settled twice or lost.
    c->checkCall = [&](int32_t code, int32_t a, int32_t b, const std::string&) {
        if (code != 5) return;
        ++finished;
        EXPECT_EQ(a, finished);
        EXPECT_EQ(b, kFiles);
    };
    c->StartHotCheck();
    ASSERT_TRUE(RunUntil([&] { return server.Held() >= 4; }));
    // Gives the controller further frames in which it could start more transfers, so that the
    // limits below are tested against a queue that still has tens of thousands of files waiting.
    RunFrames(20);
    EXPECT_LE(engine::WebClient::Get().ActiveTransfers(), DownloadController::kMaxFetches);
    EXPECT_LE(server.Held(), DownloadController::kMaxFetches);
    server.Release();
    // Released files make room for the next ones in the queue, so the pass has to work through all
    // 50000 before it ends.
    ASSERT_TRUE(RunUntil([&] { return ended == 1; }, kFiles)) << finished;
    EXPECT_EQ(finished, kFiles);
    EXPECT_FALSE(DataExists("src_revision"));
}

TEST_F(PipelineTest, LaterPassInTheSameRunFetchesAgainWhatFailed) {
    Packaged(100, 100, {});
    Server(105, 100, {{"a.lua", "a"}});
    server.SetMode("/cdn/Lua/a.lua", test::UpdateServer::Mode::ServerError);
    Both();
    EXPECT_FALSE(DataExists("src_revision"));
    // The failed node stays registered after the pass, done but not successful. A later pass must
    // therefore replace it and not take its old result as the answer.
    auto first = DownloadController::GetDownNode(Lua("a.lua"));
    ASSERT_TRUE(first && first->IsDone() && !first->Suc());

    server.SetMode("/cdn/Lua/a.lua", test::UpdateServer::Mode::Normal);
    reports.clear();
    // Runs the hot check alone: the local state it needs is unchanged, and the server is still
    // ahead because no revision was stored.
    Hot();
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "5 1/1", "6", "7", "8"}));
    EXPECT_EQ(DataFile("src_revision"), "105");
    EXPECT_EQ(DataFile("Lua/a.lua"), "a");
    auto second = DownloadController::GetDownNode(Lua("a.lua"));
    ASSERT_TRUE(second && second->Suc());
    EXPECT_NE(first, second);  // the registry holds the newest node of the address
    // A script's Builder keeps its rule: none for a known address.
    EXPECT_EQ(DownloadController::Builder(Lua("a.lua"), (app.data() / "x").string(), true), nullptr);
}

TEST_F(PipelineTest, NodeBuiltByAScriptForTheSameFileIsAdopted) {
    Packaged(100, 100, {});
    Server(105, 100, {{"a.lua", "a"}});
    // Creates the node without starting it. The pass then finds the address taken, uses this node
    // for its own download and leaves it in the registry, and the request count of 1 proves that
    // there was no second transfer.
    auto mine = DownloadController::Builder(Lua("a.lua"), (app.data() / "Lua/a.lua").string(), false);
    ASSERT_NE(mine, nullptr);
    Both();
    EXPECT_TRUE(mine->IsDone() && mine->Suc());
    EXPECT_EQ(DownloadController::GetDownNode(Lua("a.lua")), mine);
    EXPECT_EQ(server.Count("/cdn/Lua/a.lua"), 1);
}

TEST_F(PipelineTest, HotCheckStartedFromAReportTakesThePassOver) {
    Packaged(100, 100, {});
    Server(105, 100, {{"a.lua", "a"}, {"b.lua", "b"}});
    // Keeps b.lua on its way while a.lua finishes, so the first progress report, and with it the
    // restart, comes while a transfer is still running.
    server.SetMode("/cdn/Lua/b.lua", test::UpdateServer::Mode::Hold);
    HotUpdateController* c = Controller();
    // The recorder is copied before checkCall is replaced and captured by value, so the new
    // callback can record each report and then act on it.
    auto record = c->checkCall;
    bool restarted = false;
    c->checkCall = [&, record](int32_t code, int32_t a, int32_t b, const std::string& t) {
        record(code, a, b, t);
        // The second pass reports progress as well; without the flag each of its reports would
        // start yet another pass.
        if (code == 5 && !restarted) {
            restarted = true;
            c->StartHotCheck();  // under the running pass, in the middle of its poll
        }
    };
    c->StartHotCheck();
    // A second "4" shows that the new pass has built its queue. Letting b.lua go before that could
    // finish the transfer before there is a pass to adopt it.
    ASSERT_TRUE(RunUntil([&] { return std::count(reports.begin(), reports.end(), "4") == 2; }));
    server.Release();
    ASSERT_TRUE(RunUntil([&] { return ended == 1; }));
    // Leaves time for a leftover of the first pass to call endCall as well, which the count below
    // would reveal.
    RunFrames(5);
    EXPECT_EQ(ended, 1);
    // The first pass stops at the report that started the second; the second adopts b's running transfer.
    EXPECT_EQ(reports, (Reports{"1", "2", "4", "5 1/2", "1", "2", "4", "5 1/1", "6", "7", "8"}));
    EXPECT_EQ(server.Count("/cdn/Lua/a.lua"), 1);
    EXPECT_EQ(server.Count("/cdn/Lua/b.lua"), 1);
    EXPECT_EQ(DataFile("src_revision"), "105");
    ManifestDic local = ParseManifest(*DataFile("src_versions_streaming"));
    // a.lua arrived under the first pass, which never got to write its manifest. It must still be
    // recorded by the second, whose own queue held only b.lua.
    EXPECT_EQ(local.Size(), 2u);
    EXPECT_EQ(AppMgr::Inst().outSideSrcLst.size(), 2u);
}

TEST_F(PipelineTest, CheckStartedInsideEndCallStopsAtItsFirstWait) {
    Packaged(100, 100, {});
    Server(100, 100, {});
    InOut();
    HotUpdateController* c = Controller();
    c->endCall = [&] {
        ++ended;
        // The condition keeps the callback from starting a check each time it runs.
        if (ended == 1) HotUpdateController::Builder()->StartHotCheck();
    };
    c->StartHotCheck();
    ASSERT_TRUE(RunUntil([&] { return ended >= 1; }));
    // The new check gets as far as its report 1 and no further, and the object is inactive
    // afterwards. The extra frames prove that it does not come back to life later. To chain
    // checks, a caller has to start the next one after endCall has returned.
    RunFrames(30);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(reports, (Reports{"1", "3", "8", "1"}));
    EXPECT_FALSE(c->gameObject()->activeSelf());
}

TEST_F(PipelineTest, ForceUpdateCheck) {
    struct Case {
        std::optional<int> packaged, server;
        bool outdated;
        std::string log;
    };
    // The app is outdated when the packaged revision is lower than the server's. A missing value
    // counts as 0 on either side: without a server revision 4 is compared with 0 and passes,
    // without a packaged one 0 is compared with 4 and does not.
    const Case cases[] = {{3, 4, true, "强更版本号: innerRevision:3,  netRevision:4"},
                          {4, 4, false, "强更版本号: innerRevision:4,  netRevision:4"},
                          {4, std::nullopt, false, "强更版本号: innerRevision:4,  netRevision:0"},
                          {std::nullopt, 4, true, "强更版本号: innerRevision:0,  netRevision:4"}};
    for (const Case& k : cases) {
        // Both sides are removed at the start of each round, so that a case without a value does
        // not see the one left by the case before it.
        fs::remove(app.streaming() / "revision");
        server.Remove("/cdn/revision");
        if (k.packaged) test::TempApp::Write(app.streaming() / "revision", std::to_string(*k.packaged));
        if (k.server) server.Put("/cdn/revision", std::to_string(*k.server));
        std::optional<bool> got;
        HotUpdateController::Builder()->StartCheckForceUpdate([&](bool v) { got = v; });
        ASSERT_TRUE(RunUntil([&] { return got.has_value(); }));
        EXPECT_EQ(*got, k.outdated) << k.log;
        EXPECT_TRUE(Logged(k.log)) << k.log;
    }
}

TEST_F(PipelineTest, ScriptFunctionsAssignedToTheFieldsGetTheirArguments) {
    Packaged(100, 100, {});
    Server(105, 100, {{"a.lua", "a"}});
    server.SetMode("/cdn/Lua/a.lua", test::UpdateServer::Mode::NotFound);
    lua_State* L = LuaMgr::Inst().luaEnv();
    // seen and ended are globals so that the loop below and the second chunk can read them.
    // math.type is recorded because Lua keeps integers and floats apart: a code passed as a float
    // would show up as "float". The hot check is started from the callback of the first check, as
    // a game script would do it.
    const char* code = R"(
        seen = {}
        local h = Vell.HotUpdateController.Builder()
        h.checkCall = function(code, a, b, text)
            seen[#seen + 1] = string.format('%s:%s:%s:%s', math.type(code), code, a, b) .. ':' .. text
        end
        h.endCall = function() ended = true end
        h:StartCheckInOut(function() Vell.HotUpdateController.Builder():StartHotCheck() end)
    )";
    ASSERT_EQ(luaL_loadstring(L, code), LUA_OK);
    PCall(L, 0, 0);
    ASSERT_TRUE(RunUntil([&] {
        lua_getglobal(L, "ended");
        bool done = lua_toboolean(L, -1);
        // The value is popped on each poll; left there, the stack would grow by one slot per
        // frame.
        lua_pop(L, 1);
        return done;
    }));
    ASSERT_EQ(luaL_loadstring(L, "return table.concat(seen, '|')"), LUA_OK);
    PCall(L, 0, 1);
    // Copies the text before the pop, since Lua may free the string once it is off the stack.
    std::string seen = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(seen, "integer:1:1:1:|integer:2:1:1:|integer:4:1:1:|integer:-1:1:1:" + Lua("a.lua") +
                        " is download fail|integer:5:1:1:|integer:6:1:1:|integer:7:1:1:|integer:8:1:1:");
}

TEST_F(PipelineTest, ScriptRowsOfTheDownloadClasses) {
    server.Put("/f.txt", "hello");
    lua_State* L = LuaMgr::Inst().luaEnv();
    // Returns eight values that are then read by stack position: the state text, three flags that
    // must be false on a fresh node, three comparisons that must be true, and the first result of
    // pcall, false because the class cannot be called. Asking for exactly eight drops pcall's
    // error message.
    const std::string code = "local n = Vell.DownloadController.Builder('" + server.Base() + "/f.txt', '" +
                             (app.data() / "got/f.txt").string() +
                             "', false)\n"
                             "node = n\n"
                             "return n:State(), n.IsPlaying, n.IsDone, n.Suc, n.Url == '" +
                             server.Base() +
                             "/f.txt', Vell.DownloadController.GetDownNode(n.Url) == n, "
                             "Vell.DownloadController.Builder(n.Url, 'x', true) == nil, "
                             "pcall(Vell.DownloadController)";
    ASSERT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
    PCall(L, 0, 8);
    EXPECT_STREQ(lua_tostring(L, 1), "Download has not started yet");
    for (int i = 2; i <= 4; ++i) EXPECT_FALSE(lua_toboolean(L, i)) << i;
    for (int i = 5; i <= 7; ++i) EXPECT_TRUE(lua_toboolean(L, i)) << i;
    EXPECT_FALSE(lua_toboolean(L, 8));  // no constructor
    // Clears the stack so that the next chunk's results start at index 1 again.
    lua_settop(L, 0);
    ASSERT_EQ(luaL_loadstring(L,
                              "node:Download(function(s) first = s end) "
                              "node:Download(function(s) second = s end) return first, second"),
              LUA_OK);
    PCall(L, 0, 2);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_STREQ(lua_tostring(L, 2), "Downloading...");
    lua_settop(L, 0);
    auto node = DownloadController::GetDownNode(server.Base() + "/f.txt");
    ASSERT_TRUE(RunUntil([&] { return node->IsDone(); }));
    // The test does not create the folder "got", so the download itself has to make the missing
    // folders of its target path.
    EXPECT_EQ(DataFile("got/f.txt"), "hello");
}

}  // namespace
