/*
 * Checks whole-file reading, atomic replacement and the relative path test, the first two against
 * a real file system. The fixture gives its tests a fresh folder apiece, while the path table
 * needs none. Failures are provoked through the system itself, by a size limit, a folder in the
 * target's place or a missing parent, and are judged by the error text, the surviving content and
 * a listing of the folder that would betray a leftover temporary. The staged tests take a
 * replacement apart into write, flush, move and folder flush, the order a caller follows.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "util/FileIO.h"

namespace fs = std::filesystem;

namespace vell {
namespace {

class FileIOTest : public ::testing::Test {
protected:
    // mkdtemp replaces the six X characters in the string itself, so the buffer must be writable
    // and dir_ is taken from it only afterwards. A failed assertion here makes GoogleTest skip the
    // test body.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vell_fileio_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // One error code is shared and not looked at: cleaning up is best effort and does not
        // decide the test's result.
        std::error_code ec;
        // Removing an entry needs write permission on the folder holding it, and
        // ReadOnlyFolderKeepsOldFile leaves one without it. Owner rights are therefore added back
        // before remove_all runs.
        for (auto& p : fs::recursive_directory_iterator(dir_, ec)) {
            fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // Directory iteration has no defined order, so the names are sorted to compare with a literal
    // list. Only direct children are listed; a temporary left beside a target shows up as an extra
    // name.
    std::vector<std::string> Names(const fs::path& dir) const {
        std::vector<std::string> names;
        for (auto& p : fs::directory_iterator(dir)) names.push_back(p.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(FileIOTest, ReadWholeFileGivesExactBytesOrNothing) {
    // The length is given because a plain literal would end at the NUL and leave one byte instead
    // of six. The carriage return, line feed and 0xFF would show up text translation or decoding.
    const std::string bytes("a\0b\r\n\xff", 6);
    ASSERT_TRUE(WriteFileAtomic(dir_ / "bin", bytes));
    EXPECT_EQ(ReadWholeFile(dir_ / "bin"), bytes);

    ASSERT_TRUE(WriteFileAtomic(dir_ / "empty", ""));
    auto empty = ReadWholeFile(dir_ / "empty");
    // An empty file yields a present but empty string, which callers can tell from the missing
    // result of a failed read.
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, "");

    EXPECT_FALSE(ReadWholeFile(dir_ / "missing").has_value());
    EXPECT_FALSE(ReadWholeFile(dir_).has_value());  // a folder is not a file
}

// Only regular files are read, and never past the cap: a pipe is not waited on, a device
// that never ends is not read at all; the reason is given, except for a missing file.
TEST_F(FileIOTest, ReadWholeFileRefusesPipesDevicesAndLargeFiles) {
    // Nothing ever opens this pipe for writing, so an ordinary blocking open for reading would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // The link is followed, so what counts is the type of the device behind it, not that of the
    // directory entry.
    fs::create_symlink("/dev/zero", dir_ / "zero");
    ASSERT_TRUE(WriteFileAtomic(dir_ / "big", std::string(11, 'b')));
    struct Case {
        const char* name;
        size_t cap;
        const char* why;
    };
    for (const Case& c : {Case{"pipe", SIZE_MAX, "is not a regular file"}, Case{"zero", SIZE_MAX, "is not a regular file"},
                          Case{"big", 10, "is larger than 10 bytes"}, Case{"missing", SIZE_MAX, ""}}) {
        // The text starts out non-empty so that the "missing" row proves something: its reason
        // must be cleared to "", not just left alone.
        std::string why = "unset";
        EXPECT_FALSE(ReadWholeFile(dir_ / c.name, c.cap, &why).has_value()) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    // The cap is inclusive: the same 11 bytes that a cap of 10 refuses are read whole with a cap
    // of 11.
    EXPECT_EQ(ReadWholeFile(dir_ / "big", 11), std::string(11, 'b'));
}

TEST_F(FileIOTest, WriteReplacesWholeFileAndLeavesNoTemporary) {
    const fs::path target = dir_ / "src_revision";
    ASSERT_TRUE(WriteFileAtomic(target, "a much longer first content"));
    auto r = WriteFileAtomic(target, "42");
    ASSERT_TRUE(r) << r.error;
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(ReadWholeFile(target), "42");  // no tail of the longer old content
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"src_revision"});
}

TEST_F(FileIOTest, RelativePathWritesIntoWorkingFolder) {
    auto old = fs::current_path();
    fs::current_path(dir_);
    // A bare name has no parent part, so the temporary and the rename must both work relative to
    // the current folder.
    auto r = WriteFileAtomic("plain", "x");
    // The working folder is process-wide and is put back before any assertion, since a failing
    // ASSERT returns at once and would leave later tests in a folder that TearDown deletes.
    fs::current_path(old);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(ReadWholeFile(dir_ / "plain"), "x");
}

// Writing stops part way, as on a full disk: a file size limit applies to root as well.
TEST_F(FileIOTest, FailedWriteKeepsOldFile) {
    const fs::path target = dir_ / "res_versions_streaming";
    const std::string old = "old content\n";
    ASSERT_TRUE(WriteFileAtomic(target, old));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write call fails with an error that WriteFileAtomic can report.
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; an unprivileged process may raise it again up to the
    // unchanged hard limit. Sixteen bytes fit the 12 of the old content but not the 4096 about to
    // be written.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = WriteFileAtomic(target, std::string(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The signal stays ignored until the limit is lifted, and both are restored before the checks,
    // which may themselves write output.
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("cannot write"), std::string::npos) << r.error;
    EXPECT_EQ(ReadWholeFile(target), old);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"res_versions_streaming"});
}

TEST_F(FileIOTest, FailedRenameKeepsTargetAndRemovesTemporary) {
    const fs::path target = dir_ / "taken";
    // A regular file cannot be renamed over a folder, so the temporary is written without trouble
    // and the failure comes at the very last step.
    fs::create_directory(target);
    ASSERT_TRUE(WriteFileAtomic(target / "inner", "keep"));

    auto r = WriteFileAtomic(target, "new");
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("cannot rename"), std::string::npos) << r.error;
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(ReadWholeFile(target / "inner"), "keep");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"taken"});
}

TEST_F(FileIOTest, SeveralFilesAtOnceFailEachOnItsOwn) {
    fs::create_directories(dir_ / "taken/inner");
    fs::create_directories(dir_ / "sub");
    ASSERT_TRUE(WriteFileAtomic(dir_ / "a", "old a"));
    // Results come back in the order of the requests. Entries 1 and 2 fail at different steps, the
    // rename and the creation of the temporary, and entry 3 must still be written after them.
    auto r = WriteFilesAtomic({{dir_ / "a", "new a"}, {dir_ / "taken", "x"}, {dir_ / "gone/b", "b"}, {dir_ / "sub/c", "c"}});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0] && r[3]);
    EXPECT_NE(r[1].error.find("cannot rename"), std::string::npos) << r[1].error;
    EXPECT_NE(r[2].error.find("cannot create temporary file"), std::string::npos) << r[2].error;
    EXPECT_EQ(ReadWholeFile(dir_ / "a"), "new a");
    EXPECT_EQ(ReadWholeFile(dir_ / "sub/c"), "c");
    // "gone" is not in the list: a missing parent folder is reported, not created.
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a", "sub", "taken"}));
    EXPECT_EQ(Names(dir_ / "sub"), std::vector<std::string>{"c"});
    EXPECT_TRUE(WriteFilesAtomic({}).empty());
}

TEST_F(FileIOTest, UncreatableTemporaryIsReported) {
    ASSERT_TRUE(WriteFileAtomic(dir_ / "file", "x"));
    auto r = WriteFileAtomic(dir_ / "file" / "child", "y");  // parent is a regular file
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("cannot create temporary file"), std::string::npos) << r.error;
    EXPECT_EQ(ReadWholeFile(dir_ / "file"), "x");

    EXPECT_FALSE(WriteFileAtomic(dir_ / "no" / "such" / "folder", "y"));
    EXPECT_FALSE(WriteFileAtomic("", "y"));
}

TEST_F(FileIOTest, ReadOnlyFolderKeepsOldFile) {
    // Root bypasses permission bits, so the write would succeed and the test would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path sub = dir_ / "ro";
    fs::create_directory(sub);
    ASSERT_TRUE(WriteFileAtomic(sub / "m", "old"));
    // Read and search rights still let the old file be opened, but no entry can be created or
    // renamed in the folder.
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);

    auto r = WriteFileAtomic(sub / "m", "new");
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(ReadWholeFile(sub / "m"), "old");
}

// The steps one by one, as a caller that flushes in rounds runs them: the target keeps its old
// content until the move, and a temporary left by an interrupted run is overwritten, not appended to.
TEST_F(FileIOTest, StagedStepsReplaceOnlyAtTheMove) {
    const fs::path target = dir_ / "f.bin";
    ASSERT_TRUE(WriteFileAtomic(target, "old"));
    // The fixed temporary name is the target's name plus ".tmp", so this stands in for the remains
    // of an interrupted run. It is longer than "new", so a write that did not truncate would leave
    // a visible tail.
    ASSERT_TRUE(WriteFileAtomic(dir_ / "f.bin.tmp", "a stale and longer temporary"));

    StagedFile staged(target, StagedFile::TempName::kFixed);
    auto w = staged.Write("new", StagedFile::WriteMode::kFlushLater);
    ASSERT_TRUE(w) << w.error;
    EXPECT_EQ(staged.Temporary(), dir_ / "f.bin.tmp");
    EXPECT_EQ(ReadWholeFile(dir_ / "f.bin.tmp"), "new");
    EXPECT_EQ(ReadWholeFile(target), "old");

    // Flushing the data before the rename keeps a crash from leaving the target's name on
    // unwritten content; flushing the folder afterwards makes the rename itself last.
    ASSERT_TRUE(staged.Flush());
    ASSERT_TRUE(staged.MoveIntoPlace());
    EXPECT_TRUE(FlushFolder(dir_));
    EXPECT_EQ(ReadWholeFile(target), "new");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"f.bin"});
}

TEST_F(FileIOTest, FailedStagedStepRemovesTheTemporary) {
    const fs::path target = dir_ / "taken";
    fs::create_directory(target);
    StagedFile staged(target, StagedFile::TempName::kFixed);
    ASSERT_TRUE(staged.Write("new", StagedFile::WriteMode::kFlushLater));
    auto r = staged.MoveIntoPlace();
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("cannot rename"), std::string::npos) << r.error;
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"taken"});

    // The temporary vanished between two steps.
    StagedFile gone(dir_ / "g", StagedFile::TempName::kFixed);
    ASSERT_TRUE(gone.Write("x", StagedFile::WriteMode::kFlushLater));
    // The temporary is taken away behind the object's back, so Flush has to report the loss
    // instead of claiming the data is on disk.
    fs::remove(gone.Temporary());
    r = gone.Flush();
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("cannot flush"), std::string::npos) << r.error;

    r = FlushFolder(dir_ / "missing");
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("cannot flush the folder"), std::string::npos) << r.error;
}

// The check goes by the text alone. A name is refused for a leading slash, a ".." segment
// anywhere, a backslash, a NUL, or a single letter and colon at the start. "a/.." is refused
// although it leads back to its starting folder, while "dir:a" passes because its colon is not the
// second character.
TEST(IsSafeRelativePath, Table) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"main", true},
        {"main/ui", true},
        {"a/b/c.lua", true},
        {"..a/b..", true},  // dots inside a segment are harmless
        {"./a", true},
        {"a//b", true},
        {"", true},
        {"dir:a", true},  // a colon later on is an ordinary character here
        {"/etc/passwd", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"a\\b", false},
        {"..\\x", false},
        {std::string("a\0b", 3), false},
        {"C:", false},
        {"c:/x", false},
        {"Z:x", false},
        {"//server/share", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafeRelativePath(c.name), c.safe) << "name: " << c.name;
    }
}

}  // namespace
}  // namespace vell
