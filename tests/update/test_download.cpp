#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "update/DownloadController.h"
#include "update/UpdateFixture.h"

using namespace vell;
namespace fs = std::filesystem;

namespace {

using Mode = test::UpdateServer::Mode;

class DownloadTest : public test::UpdateFixture {
protected:
    std::string Url(const std::string& path) const { return server.Base() + path; }
    std::string Save(const std::string& rel) const { return (app.data() / rel).string(); }
    bool Finish(const std::shared_ptr<DownloadController::DownNode>& n) {
        return RunUntil([&] { return n->IsDone(); });
    }
};

TEST_F(DownloadTest, StatesAndTheCallOfDownload) {
    server.Put("/a.bin", "abc");
    auto node = DownloadController::Builder(Url("/a.bin"), Save("a.bin"), false);
    ASSERT_NE(node, nullptr);
    engine::GameObject* obj = DownloadController::__instance__->gameObject();
    EXPECT_EQ(obj->name(), "DownloadManager");
    EXPECT_TRUE(obj->persistent());
    EXPECT_EQ(node->State(), "Download has not started yet");
    EXPECT_FALSE(node->IsPlaying() || node->IsDone() || node->Suc());

    std::vector<std::string> calls;
    node->Download([&](const std::string& s) { calls.push_back("fresh:" + s); });
    EXPECT_EQ(node->State(), "Downloading...");
    EXPECT_TRUE(node->IsPlaying());
    node->Download([&](const std::string& s) { calls.push_back("running:" + s); });
    ASSERT_TRUE(Finish(node));
    EXPECT_EQ(node->State(), "Download is Done");
    EXPECT_TRUE(node->Suc());
    EXPECT_FALSE(node->IsPlaying());
    node->Download([&](const std::string& s) { calls.push_back("done:" + s); });
    RunFrames(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"running:Downloading...", "done:Download is Done"}));
    EXPECT_EQ(server.Count("/a.bin"), 1);  // a finished node never runs again
    EXPECT_EQ(DataFile("a.bin"), "abc");

    // One node per address for the whole run.
    EXPECT_EQ(DownloadController::Builder(Url("/a.bin"), Save("other.bin"), true), nullptr);
    EXPECT_EQ(DownloadController::GetDownNode(Url("/a.bin")), node);
    EXPECT_EQ(DownloadController::GetDownNode(Url("/A.bin")), nullptr);
}

TEST_F(DownloadTest, BuilderWithRunStartsAtOnce) {
    server.Put("/r.bin", "r");
    auto node = DownloadController::Builder(Url("/r.bin"), Save("r.bin"), true);
    EXPECT_EQ(node->State(), "Downloading...");
    ASSERT_TRUE(Finish(node));
    EXPECT_TRUE(node->Suc());
}

TEST_F(DownloadTest, SavePathFoldersAreCreatedAndNoTemporaryFileRemains) {
    server.Put("/deep.bin", std::string(300 * 1024, 'd'));
    test::TempApp::Write(app.data() / "x/y/z/deep.bin.tmp", "stale temporary file");
    test::TempApp::Write(app.data() / "x/y/z/deep.bin", "previous");
    auto node = DownloadController::Builder(Url("/deep.bin"), Save("x/y/z/deep.bin"), true);
    auto fresh = DownloadController::Builder(Url("/deep.bin?2"), Save("p/q/deep.bin"), true);
    ASSERT_TRUE(Finish(node) && Finish(fresh));
    EXPECT_TRUE(node->Suc() && fresh->Suc());
    EXPECT_EQ(DataFile("x/y/z/deep.bin"), std::string(300 * 1024, 'd'));
    EXPECT_EQ(DataFile("p/q/deep.bin"), std::string(300 * 1024, 'd'));
    EXPECT_FALSE(DataExists("x/y/z/deep.bin.tmp"));
    EXPECT_FALSE(DataExists("p/q/deep.bin.tmp"));
}

struct FailCase {
    const char* name;
    Mode mode;
    bool slashless;  // a save path without any folder
};

void PrintTo(const FailCase& k, std::ostream* os) { *os << k.name; }

class DownloadFailTest : public DownloadTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(DownloadFailTest, LoadFailLeavesTheTargetAlone) {
    const FailCase& k = GetParam();
    server.Put("/f.bin", std::string(128 * 1024, 'f'));
    server.SetMode("/f.bin", k.mode);
    test::TempApp::Write(app.data() / "f.bin", "previous");
    auto node = DownloadController::Builder(Url("/f.bin"), k.slashless ? "f.bin" : Save("f.bin"), true);
    ASSERT_TRUE(Finish(node));
    EXPECT_FALSE(node->Suc());
    EXPECT_EQ(node->State(), "Download is Done");
    EXPECT_EQ(DataFile("f.bin"), "previous");
    EXPECT_FALSE(DataExists("f.bin.tmp"));
    EXPECT_FALSE(fs::exists("f.bin.tmp"));
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](auto& l) { return l.rfind("Load Fail: ", 0) == 0; }),
              1);
    EXPECT_TRUE(AllLoggedAs("Load Fail: ", engine::LogType::Log));
    // Not retried, and the address stays taken.
    RunFrames(5);
    EXPECT_EQ(server.Count("/f.bin"), 1);
    EXPECT_EQ(DownloadController::Builder(Url("/f.bin"), Save("f.bin"), true), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadFailTest,
                         ::testing::Values(FailCase{"NotFound", Mode::NotFound, false},
                                           FailCase{"ServerError", Mode::ServerError, false},
                                           FailCase{"CutOffBody", Mode::Reset, false},
                                           FailCase{"NoFolderInSavePath", Mode::Normal, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, UnwritableTargetFailsAndKeepsWhatWasThere) {
    server.Put("/d.bin", "d");
    fs::create_directories(app.data() / "taken/child");  // a folder where the file should go
    auto node = DownloadController::Builder(Url("/d.bin"), Save("taken"), true);
    ASSERT_TRUE(Finish(node));
    EXPECT_FALSE(node->Suc());
    EXPECT_TRUE(fs::is_directory(app.data() / "taken/child"));
    EXPECT_FALSE(DataExists("taken.tmp"));
    EXPECT_TRUE(LoggedPrefix("Load Fail: IOException: "));
}

TEST_F(DownloadTest, DestroyedControllerComesBackWithAnEmptyRegistry) {
    server.Put("/a.bin", "a");
    auto node = DownloadController::Builder(Url("/a.bin"), Save("a.bin"), true);
    engine::GameObject::DestroyImmediate(DownloadController::__instance__->gameObject());
    // The node goes on without its registry.
    ASSERT_TRUE(Finish(node));
    EXPECT_TRUE(node->Suc());
    EXPECT_EQ(DownloadController::GetDownNode(Url("/a.bin")), nullptr);
    EXPECT_NE(DownloadController::Builder(Url("/a.bin"), Save("b.bin"), false), nullptr);
}

}  // namespace
