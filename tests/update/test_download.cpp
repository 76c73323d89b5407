/*
 * Runs DownloadController against the in-process server and checks the node's state, the file on
 * disk, the requests received and the log. Small files go through Builder, which hands out one
 * node per address. Large ones go through Renew with an expected digest and size, and can continue
 * from a partial file that an earlier pass left beside the target. Each test stores the bytes and
 * the answer mode on the server before the node starts, then runs frames until the node is done.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "update/DownloadController.h"
#include "update/PartialFile.h"
#include "update/UpdateFixture.h"

using namespace vell;
namespace fs = std::filesystem;

namespace {

using Mode = test::UpdateServer::Mode;

class DownloadTest : public test::UpdateFixture {
protected:
    std::string Url(const std::string& path) const { return server.Base() + path; }
    std::string Save(const std::string& rel) const { return (app.data() / rel).string(); }
    // True means only that the node has ended, which a failed download does too, so callers check
    // Suc() separately. False means the frame limit ran out first.
    bool Finish(const std::shared_ptr<DownloadController::DownNode>& n) {
        return RunUntil([&] { return n->IsDone(); });
    }
};

TEST_F(DownloadTest, StatesAndTheCallOfDownload) {
    server.Put("/a.bin", "abc");
    auto node = DownloadController::Builder(Url("/a.bin"), Save("a.bin"), false);
    ASSERT_NE(node, nullptr);
    // The controller object is looked up after Builder, whose call brings it into being.
    engine::GameObject* obj = DownloadController::__instance__->gameObject();
    EXPECT_EQ(obj->name(), "DownloadManager");
    EXPECT_TRUE(obj->persistent());
    EXPECT_EQ(node->State(), "Download has not started yet");
    EXPECT_FALSE(node->IsPlaying() || node->IsDone() || node->Suc());

    std::vector<std::string> calls;
    // This call starts the node, and its callback is never called: no "fresh:" entry appears in
    // the expected list below. Calls on a running or finished node only report the current state.
    node->Download([&](const std::string& s) { calls.push_back("fresh:" + s); });
    EXPECT_EQ(node->State(), "Downloading...");
    EXPECT_TRUE(node->IsPlaying());
    node->Download([&](const std::string& s) { calls.push_back("running:" + s); });
    ASSERT_TRUE(Finish(node));
    EXPECT_EQ(node->State(), "Download is Done");
    EXPECT_TRUE(node->Suc());
    EXPECT_FALSE(node->IsPlaying());
    node->Download([&](const std::string& s) { calls.push_back("done:" + s); });
    // Extra frames would let a late or repeated callback show up in `calls`.
    RunFrames(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"running:Downloading...", "done:Download is Done"}));
    EXPECT_EQ(server.Count("/a.bin"), 1);  // a finished node never runs again
    EXPECT_EQ(DataFile("a.bin"), "abc");

    // One node per address for the whole run.
    EXPECT_EQ(DownloadController::Builder(Url("/a.bin"), Save("other.bin"), true), nullptr);
    EXPECT_EQ(DownloadController::GetDownNode(Url("/a.bin")), node);
    // The address is matched with regard to case.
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
    // Leftovers of an earlier run: the stale temporary file must not end up in the result or
    // remain, and the previous target must be replaced.
    test::TempApp::Write(app.data() / "x/y/z/deep.bin.tmp", "stale temporary file");
    test::TempApp::Write(app.data() / "x/y/z/deep.bin", "previous");
    auto node = DownloadController::Builder(Url("/deep.bin"), Save("x/y/z/deep.bin"), true);
    // The query makes this a different address for the controller, while the server looks up the
    // path without it and sends the same file. Here none of the folders exist yet.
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

// gtest finds this by the argument's type and prints the case name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const FailCase& k, std::ostream* os) { *os << k.name; }

class DownloadFailTest : public DownloadTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(DownloadFailTest, LoadFailLeavesTheTargetAlone) {
    const FailCase& k = GetParam();
    server.Put("/f.bin", std::string(128 * 1024, 'f'));
    server.SetMode("/f.bin", k.mode);
    test::TempApp::Write(app.data() / "f.bin", "previous");
    // Without a folder the path is relative to the working directory. That case fails although the
    // server answers normally, and the check for "f.bin.tmp" below looks in that directory for
    // leftovers.
    auto node = DownloadController::Builder(Url("/f.bin"), k.slashless ? "f.bin" : Save("f.bin"), true);
    ASSERT_TRUE(Finish(node));
    EXPECT_FALSE(node->Suc());
    // A failed node reports the same state text as a successful one; only Suc() tells them apart.
    EXPECT_EQ(node->State(), "Download is Done");
    EXPECT_EQ(DataFile("f.bin"), "previous");
    EXPECT_FALSE(DataExists("f.bin.tmp"));
    EXPECT_FALSE(fs::exists("f.bin.tmp"));
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](auto& l) { return l.rfind("Load Fail: ", 0) == 0; }),
              1);
    EXPECT_TRUE(AllLoggedAs("Load Fail: ", engine::LogType::Log));
    // Not retried, and the address stays taken.
    RunFrames(5);
    // One request is expected in every case, including the save path without a folder, so that one
    // fails even though the server was asked.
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
    // The child makes the folder non-empty, so a rename cannot put a file in its place.
    fs::create_directories(app.data() / "taken/child");  // a folder where the file should go
    auto node = DownloadController::Builder(Url("/d.bin"), Save("taken"), true);
    ASSERT_TRUE(Finish(node));
    EXPECT_FALSE(node->Suc());
    EXPECT_TRUE(fs::is_directory(app.data() / "taken/child"));
    EXPECT_FALSE(DataExists("taken.tmp"));
    EXPECT_TRUE(LoggedPrefix("Load Fail: IOException: "));
}

// Large files come into a partial file tied to their digest, so a cut-off transfer is resumed with
// a Range request; what is put in place is always the whole file, checked.
struct ResumeCase {
    const char* name;
    Mode mode;              // how the server answers the second pass
    const char* partial;    // what lies beside the target before it: "half", "other release", "damaged"
    const char* range;      // the Range the request asks for ("" for none)
    bool firstPassFails;    // a damaged part is found out by the digest: the next pass starts over
};

void PrintTo(const ResumeCase& k, std::ostream* os) { *os << k.name; }

class DownloadResumeTest : public DownloadTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(DownloadResumeTest, LargeFilesResumeFromTheirPartialFile) {
    const ResumeCase& k = GetParam();
    // Just above the size from which downloads are resumable.
    const size_t size = DownloadController::kResumableBytes + 4096;
    std::string file(size, '\0');
    // The bytes depend on their position and repeat only every 32768. Half the file is 128 such
    // periods plus 2048 bytes, so a resumed half that wrongly repeated the start of the file would
    // change the digest.
    for (size_t i = 0; i < size; ++i) file[i] = static_cast<char>((i * 131) >> 7);
    const std::string md5 = Md5Hex(file);
    const size_t half = size / 2;
    const fs::path target = app.data() / "Res/big.bin";
    // Held as a std::string so that == compares the text and not the pointers.
    const std::string kind = k.partial;
    // The partial file's path depends on the target and the digest. A part stored under the digest
    // of "older" is therefore not found for this file, and the request has no Range.
    if (kind == "half")
        test::TempApp::Write(PartialFile::PathFor(target.string(), md5), file.substr(0, half));
    else if (kind == "other release")
        test::TempApp::Write(PartialFile::PathFor(target.string(), Md5Hex("older")), file.substr(0, half));
    else if (kind == "damaged")
        test::TempApp::Write(PartialFile::PathFor(target.string(), md5), std::string(half, 'x'));
    server.Put("/big.bin", file);
    server.SetMode("/big.bin", k.mode);

    // Renew gives a new node for the same address each time, where Builder would return null, so a
    // pass can be repeated. The check inside is an EXPECT because gtest's ASSERT macros need a
    // function returning void.
    auto pass = [&] {
        auto node = DownloadController::Renew(Url("/big.bin"), target.string(),
                                              ExpectedFile{md5, static_cast<int64_t>(size), true}, {});
        EXPECT_TRUE(Finish(node));
        return node->Suc();
    };
    // In the damaged case the server sends the correct second half, so the length is right and
    // only the digest reveals the wrong first half.
    EXPECT_EQ(pass(), !k.firstPassFails) << ::testing::PrintToString(logs);
    if (k.firstPassFails) {
        EXPECT_FALSE(fs::exists(PartialFile::PathFor(target.string(), md5))) << "a wrong part is not kept";
        EXPECT_TRUE(pass());
    }
    EXPECT_EQ(Md5Hex(DataFile("Res/big.bin").value_or("")), md5);
    const auto ranges = server.Ranges("/big.bin");
    ASSERT_FALSE(ranges.empty());
    // The first request belongs to the first pass. After a failed one, the last request must carry
    // no Range, since the bad part was dropped and the file is fetched from the start.
    EXPECT_EQ(ranges.front(), k.range);
    if (k.firstPassFails) {
        EXPECT_EQ(ranges.back(), "");
    }
    // No partial file may remain once the target is in place, not even the one kept under another
    // digest.
    for (const auto& entry : fs::directory_iterator(app.data() / "Res"))
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
}

// The ranges are written out as numbers: 4196352 is half of 8388608 + 4096, so they hold only
// while kResumableBytes is 8388608 and must be adjusted with it. The last argument turns each
// case's name into the test's suffix, for which gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadResumeTest,
    ::testing::Values(
        ResumeCase{"TheRestIsAskedFor", Mode::Normal, "half", "bytes=4196352-", false},
        ResumeCase{"AServerIgnoringRangeSendsItAll", Mode::IgnoreRange, "half", "bytes=4196352-", false},
        ResumeCase{"AnotherReleasesPartIsNotExtended", Mode::Normal, "other release", "", false},
        ResumeCase{"ADamagedPartFailsTheDigestAndIsDropped", Mode::Normal, "damaged", "bytes=4196352-", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, ACutOffLargeFileIsResumedByTheNextPass) {
    const size_t size = DownloadController::kResumableBytes * 2;
    std::string file(size, 'z');
    // Each block of 4096 bytes starts with the low byte of its number, so the blocks are not all
    // alike.
    for (size_t i = 0; i < size; i += 4096) file[i] = static_cast<char>(i >> 12);
    const std::string md5 = Md5Hex(file);
    const fs::path target = app.data() / "big.bin";
    server.Put("/big.bin", file);
    server.SetMode("/big.bin", Mode::Reset);  // half the body, then the link drops
    const ExpectedFile expected{md5, static_cast<int64_t>(size), true};
    auto first = DownloadController::Renew(Url("/big.bin"), target.string(), expected, {});
    ASSERT_TRUE(Finish(first));
    EXPECT_FALSE(first->Suc());
    EXPECT_FALSE(fs::exists(target));
    // Unlike a part with a wrong digest, one that is merely cut short is kept: 8388608 of 16777216
    // bytes, the half the server sent.
    EXPECT_EQ(fs::file_size(PartialFile::PathFor(target.string(), md5)), size / 2);

    server.SetMode("/big.bin", Mode::Normal);
    // The same target and digest lead to the same partial file, which is how this pass finds what
    // the first one left.
    auto second = DownloadController::Renew(Url("/big.bin"), target.string(), expected, {});
    ASSERT_TRUE(Finish(second));
    EXPECT_TRUE(second->Suc());
    EXPECT_EQ(Md5Hex(DataFile("big.bin").value_or("")), md5);
    EXPECT_EQ(server.Ranges("/big.bin").back(), "bytes=" + std::to_string(size / 2) + "-");
    EXPECT_TRUE(LoggedPrefix("Load resumed: " + Url("/big.bin") + " from byte " + std::to_string(size / 2)));
    EXPECT_FALSE(fs::exists(PartialFile::PathFor(target.string(), md5)));
}

TEST_F(DownloadTest, DestroyedControllerComesBackWithAnEmptyRegistry) {
    server.Put("/a.bin", "a");
    auto node = DownloadController::Builder(Url("/a.bin"), Save("a.bin"), true);
    // The download has been started but no frame has run yet. The test's own shared pointer keeps
    // the node alive without the controller.
    engine::GameObject::DestroyImmediate(DownloadController::__instance__->gameObject());
    // The node goes on without its registry.
    ASSERT_TRUE(Finish(node));
    EXPECT_TRUE(node->Suc());
    EXPECT_EQ(DownloadController::GetDownNode(Url("/a.bin")), nullptr);
    // With the old registry gone, an address used before is accepted again instead of giving null.
    EXPECT_NE(DownloadController::Builder(Url("/a.bin"), Save("b.bin"), false), nullptr);
}

}  // namespace
