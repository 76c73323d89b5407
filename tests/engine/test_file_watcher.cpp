// The file watcher: a change is told once the file has been quiet for the quiet period, however
// the file was saved.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/FileWatcher.h"
#include "engine/Log.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is closed and its bytes are written out before the
// function returns. An existing file is emptied first.
void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Watches one file in a fresh folder for each test. Time is passed to Poll as a number, so the
// tests step through the quiet period without sleeping.
class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so it needs an array it can change, not a
        // string literal.
        char tmpl[] = "/tmp/vell-watch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // Both files exist before the watch begins, so writing them here does not count as a
        // change.
        WriteFile(root / "mod.lua", "old");
        WriteFile(root / "other.lua", "other");
        ASSERT_TRUE(watcher.ok());
        ASSERT_TRUE(watcher.Watch(root / "mod.lua", [this](const std::string& path) { changed.push_back(path); }));
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    FileWatcher watcher{0.1};
    std::vector<std::string> changed;
};

}  // namespace

TEST_F(FileWatcherTest, EachWayOfSavingIsToldOnceAfterTheQuietPeriod) {
    const struct {
        const char* how;
        std::function<void(const fs::path&)> save;
    } cases[] = {
        {"written in place", [](const fs::path& f) { WriteFile(f, "new"); }},
        {"renamed over", [](const fs::path& f) {
             // The new text goes to a neighbour file that then takes over the name. The watched
             // name now leads to another file, so following only the old one would miss the save.
             WriteFile(f.parent_path() / ".mod.lua.swp", "new");
             fs::rename(f.parent_path() / ".mod.lua.swp", f);
         }},
        {"deleted and written anew", [](const fs::path& f) {
             // For a moment there is no file at all. The removal and the new write together must
             // still be told as one change.
             fs::remove(f);
             WriteFile(f, "new");
         }},
    };
    double t = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        changed.clear();
        c.save(root / "mod.lua");
        // The first Poll notices the change at t, which starts the quiet period of 0.1 s: nothing
        // at t + 0.05, one report at t + 0.1, and none again at t + 1.
        watcher.Poll(t);
        watcher.Poll(t + 0.05);
        EXPECT_TRUE(changed.empty()) << "told before the file was quiet";
        watcher.Poll(t + 0.1);
        EXPECT_EQ(changed, std::vector<std::string>{(root / "mod.lua").string()});
        watcher.Poll(t + 1);
        EXPECT_EQ(changed.size(), 1u) << "told twice";
        // A wide step keeps the times of one case clear of the next.
        t += 10;
    }
}

TEST_F(FileWatcherTest, AWriteWithinTheQuietPeriodPutsTheChangeOff) {
    WriteFile(root / "mod.lua", "first");
    watcher.Poll(0);
    WriteFile(root / "mod.lua", "second");
    watcher.Poll(0.08);
    // At 0.15 the period of the first write is over, but the second was seen at 0.08 and moves the
    // report to 0.18. The two writes then give one report.
    watcher.Poll(0.15);
    EXPECT_TRUE(changed.empty());
    watcher.Poll(0.18);
    EXPECT_EQ(changed.size(), 1u);
}

// One neighbour is changed and one is created, and neither leads to a report even long after the
// quiet period.
TEST_F(FileWatcherTest, OtherFilesOfTheFolderAreNotTold) {
    WriteFile(root / "other.lua", "changed");
    WriteFile(root / "new.lua", "made");
    watcher.Poll(0);
    watcher.Poll(1);
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(watcher.Watching(root / "mod.lua"));
    // Paths are compared by the file they lead to, not by spelling: a "." in the middle makes no
    // difference.
    EXPECT_TRUE(watcher.Watching(root / "." / "mod.lua"));
    EXPECT_FALSE(watcher.Watching(root / "other.lua"));
}

TEST_F(FileWatcherTest, AFolderThatCannotBeWatchedIsRefused) {
    Log::SetStderr(false);
    // The folder does not exist, so there is nothing to watch; the caller learns this from the
    // result and not from an exception.
    EXPECT_FALSE(watcher.Watch(root / "missing" / "mod.lua", [](const std::string&) {}));
    Log::SetStderr(true);
}
