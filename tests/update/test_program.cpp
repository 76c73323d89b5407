// The update end to end through the `vell` program: `vell pack` builds the application folder and
// the server copies, `vell serve` serves one, `vell run` updates from it; a run killed in the middle
// of a download pass leaves nothing that a later run reads as content.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "update/Manifest.h"
#include "update/UpdateServer.h"
#include "util/FileIO.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process with stdout and stderr going to one file.
class Child {
public:
    Child(std::vector<std::string> args, fs::path output) : output_(std::move(output)) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() {
        if (pid_ > 0) Stop(SIGKILL);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::string Output() const { return vell::ReadWholeFile(output_).value_or(""); }
    // Waits until the output holds `text`, the process ends or the time is up.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 60s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Output().find(text) != std::string::npos) return true;
            if (Exited()) return Output().find(text) != std::string::npos;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool Exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            pid_ = -1;
            return true;
        }
        return false;
    }
    // Sends `sig` and reaps the process; the wait status.
    int Stop(int sig) {
        if (pid_ > 0) {
            kill(pid_, sig);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return status_;
    }
    int Wait() {
        if (pid_ > 0) {
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return status_;
    }
    bool Running() const { return pid_ > 0; }

private:
    fs::path output_;
    pid_t pid_ = -1;
    int status_ = 0;
};

const std::string kVell = VELL_PROGRAM;

// The game's entry module: the inner-outer check, then (from its end callback) the hot check.
const char* kMain = R"(
local hot = Vell.HotUpdateController.Builder()
hot.checkCall = function(code, a, b, text)
    print(string.format('report %d %d %d %s', code, a, b, text))
end
hot.endCall = function()
    print('hot check ended, SrcVersion ' .. tostring(Vell.AppMgr.Inst.SrcVersion))
end
hot:StartCheckInOut(function()
    local mod = require 'game.mod'
    print('module says ' .. mod.text)
    Vell.HotUpdateController.Builder():StartHotCheck()
end)
)";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("vell-program-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root / "APP/Resources");
    }
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    static void Write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // A source tree: main.lua, game/mod.lua saying `text`, one resource and `extra` further scripts.
    fs::path Source(const std::string& name, const std::string& text, int extra = 0, size_t extraSize = 0) {
        fs::path s = root / name;
        Write(s / "Lua/main.lua", kMain);
        Write(s / "Lua/game/mod.lua", "return { text = '" + text + "' }\n");
        Write(s / "Res/ui.bundle", "bundle bytes");
        for (int i = 0; i < extra; ++i)
            Write(s / "Lua/big" / ("f" + std::to_string(i) + ".lua"),
                  "-- " + text + " " + std::to_string(i) + "\n" + std::string(extraSize, 'x'));
        return s;
    }
    std::string Run(std::vector<std::string> args) {
        args.insert(args.begin(), kVell);
        Child c(args, root / "cmd.out");
        int status = c.Wait();
        std::string out = c.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        return out;
    }
    // Serves `dir` and points the packaged definitions at it.
    void Serve(const fs::path& dir, int delayMs = 0) {
        std::vector<std::string> args = {kVell, "serve", dir.string(), "--port", "0"};
        if (delayMs > 0) args.insert(args.end(), {"--delay", std::to_string(delayMs)});
        server = std::make_unique<Child>(args, root / "serve.out");
        // "serving DIR on http://127.0.0.1:PORT", a whole line
        const std::string on = " on http://127.0.0.1:";
        ASSERT_TRUE(server->WaitFor("\n", 10s)) << server->Output();
        const std::string out = server->Output();
        const size_t at = out.find(on), end = out.find('\n');
        ASSERT_TRUE(out.starts_with("serving ") && at != std::string::npos && at + on.size() < end &&
                    out.find_first_not_of("0123456789", at + on.size()) == end)
            << out;
        Write(root / "APP/StreamingAssets/Definition", "sHotUrl:" + out.substr(at + 4, end - at - 4) + "\r\n");
    }
    // `vell run` until the hot check ended; stopped with SIGTERM as a user would.
    std::string Game() {
        Child game({kVell, "run", (root / "APP").string(), "--headless", "--data", (root / "DATA").string(), "--cache",
                    (root / "CACHE").string()},
                   root / "game.out");
        EXPECT_TRUE(game.WaitFor("hot check ended")) << game.Output();
        int status = game.Stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << game.Output();  // interrupted
        return game.Output();
    }
    // The three numbers of each report line of a run's output ("report -1 1 1 text"), in order.
    static std::vector<std::string> Reports(const std::string& out) {
        std::vector<std::string> r;
        for (size_t at = out.find("report "); at != std::string::npos; at = out.find("report ", at + 1)) {
            std::istringstream line(out.substr(at + 7, out.find('\n', at) - at - 7));
            int code = 0, a = 0, b = 0;
            if (line >> code >> a >> b) r.push_back(fmt::format("{} {} {}", code, a, b));
        }
        return r;
    }
    // Every entry of a local manifest names a whole file: the entry's version, or the one of `next`.
    void ExpectLocalCopyWhole(const std::string& manifest, const fs::path& folder,
                              const fs::path& next = {}) {
        vell::ManifestDic nextDic;
        if (!next.empty()) vell::ReadManifestFile(next, nextDic);
        auto text = vell::ReadWholeFile(root / "DATA" / manifest);
        if (!text) return;
        vell::ManifestDic dic = vell::ParseManifest(*text);
        size_t lines = static_cast<size_t>(std::count(text->begin(), text->end(), '\n'));
        EXPECT_EQ(dic.Size(), lines) << "every line of " << manifest << " reads";
        for (const auto& e : dic) {
            if (fs::exists(root / "APP/StreamingAssets" / folder / e->fileName) &&
                vell::test::Md5Hex(
                    *vell::ReadWholeFile(root / "APP/StreamingAssets" / folder / e->fileName)) == e->md5)
                continue;  // the packaged copy serves it
            auto bytes = vell::ReadWholeFile(root / "DATA" / folder / e->fileName);
            ASSERT_TRUE(bytes) << e->fileName;
            const std::string md5 = vell::test::Md5Hex(*bytes);
            auto newer = nextDic.Find(e->fileName);
            if (newer && md5 == newer->md5) continue;  // already replaced, whole, by the cut-off pass
            EXPECT_EQ(md5, e->md5) << e->fileName;
            EXPECT_EQ(static_cast<int64_t>(bytes->size()), e->fileSize) << e->fileName;
        }
    }

    fs::path root;
    std::unique_ptr<Child> server;
};

using Lines = std::vector<std::string>;

TEST_F(ProgramTest, PackServeAndRunAnUpdate) {
    Run({"pack", Source("src100", "v100").string(), "--revision", "100", "--packaged",
         (root / "APP/StreamingAssets").string(), "--server", (root / "srv100").string(), "--encrypt"});
    fs::path src105 = Source("src105", "v105");
    Write(src105 / "Lua/game/extra.lua", "return 'extra'\n");
    std::string packed =
        Run({"pack", src105.string(), "--revision", "100", "--src-revision", "105", "--server",
             (root / "srv105").string(), "--previous", (root / "srv100").string(), "--encrypt"});
    const std::string added = "scripts (revision 100 -> 105): 1 added (15 B), 1 changed (";
    const size_t at = packed.find(added);
    ASSERT_NE(at, std::string::npos) << packed;
    const size_t bytes = packed.find_first_not_of("0123456789", at + added.size());
    EXPECT_GT(bytes, at + added.size()) << packed;
    EXPECT_EQ(packed.compare(bytes, 20, " B), 0 removed (0 B)"), 0) << packed;
    EXPECT_NE(packed.find("resources (revision 100 -> 100): 0 added"), std::string::npos) << packed;
    Serve(root / "srv105");

    std::string first = Game();
    EXPECT_NE(first.find("module says v100"), std::string::npos) << first;
    EXPECT_EQ(Reports(first), (Lines{"1 1 1", "2 1 1", "4 1 1", "5 1 2", "5 2 2", "6 1 1", "7 1 1", "8 1 1"}))
        << first;
    EXPECT_NE(first.find("hot check ended, SrcVersion 100"), std::string::npos);
    EXPECT_EQ(vell::ReadWholeFile(root / "DATA/src_revision"), "105");
    EXPECT_EQ(vell::ReadWholeFile(root / "DATA/res_revision"), "100");
    ExpectLocalCopyWhole("src_versions_streaming", "Lua");

    // The next start reads the updated module from the writable folder; nothing more to fetch.
    std::string second = Game();
    EXPECT_NE(second.find("module says v105"), std::string::npos) << second;
    EXPECT_EQ(Reports(second), (Lines{"1 1 1", "3 1 1", "8 1 1"})) << second;
}

TEST_F(ProgramTest, KilledInTheMiddleOfAPassAndRunAgain) {
    Run({"pack", Source("src100", "v100").string(), "--revision", "100", "--packaged",
         (root / "APP/StreamingAssets").string(), "--server", (root / "srv100").string(), "--encrypt"});
    // A first update completes, so local manifests and revisions exist when the next one is cut off.
    Run({"pack", Source("src105", "v105").string(), "--revision", "100", "--src-revision", "105", "--server",
         (root / "srv105").string(), "--encrypt"});
    Serve(root / "srv105");
    Game();
    ASSERT_EQ(vell::ReadWholeFile(root / "DATA/src_revision"), "105");
    server.reset();

    constexpr int kFiles = 300;
    Run({"pack", Source("src106", "v106", kFiles, 8 * 1024).string(), "--revision", "100", "--src-revision",
         "106", "--server", (root / "srv106").string(), "--encrypt"});
    Serve(root / "srv106", 15);  // slow answers: the pass lasts about half a second
    {
        Child game({kVell, "run", (root / "APP").string(), "--headless", "--data", (root / "DATA").string(), "--cache",
                    (root / "CACHE").string()},
                   root / "killed.out");
        // Kill once some files of the pass have landed, long before all of them.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        auto landed = [&] {
            std::error_code ec;
            int n = 0;
            for (auto it = fs::directory_iterator(root / "DATA/Lua/big", ec);
                 !ec && it != fs::directory_iterator(); ++it)
                ++n;
            return n;
        };
        while (landed() < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        int status = game.Stop(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status)) << game.Output();
        EXPECT_LT(landed(), kFiles) << "the pass was over before the kill";
        EXPECT_EQ(game.Output().find("report 6"), std::string::npos);
    }
    // What the killed run left: the previous local copy, whole and readable.
    EXPECT_EQ(vell::ReadWholeFile(root / "DATA/src_revision"), "105");
    EXPECT_EQ(vell::ParseRevision(*vell::ReadWholeFile(root / "DATA/res_revision")), 100);
    ExpectLocalCopyWhole("src_versions_streaming", "Lua", root / "srv106/src_versions_streaming");
    ExpectLocalCopyWhole("res_versions_streaming", "Res");
    std::string again = Game();
    // The module the killed pass may already have replaced is whole either way.
    EXPECT_TRUE(again.find("module says v105") != std::string::npos ||
                again.find("module says v106") != std::string::npos)
        << again;
    EXPECT_NE(again.find("report 6 1 1"), std::string::npos) << again;
    EXPECT_EQ(vell::ReadWholeFile(root / "DATA/src_revision"), "106");
    auto local = vell::ParseManifest(*vell::ReadWholeFile(root / "DATA/src_versions_streaming"));
    auto served = vell::ParseManifest(*vell::ReadWholeFile(root / "srv106/src_versions_streaming"));
    auto packaged =
        vell::ParseManifest(*vell::ReadWholeFile(root / "APP/StreamingAssets/src_versions_streaming"));
    for (const auto& e : served) {
        if (auto p = packaged.Find(e->fileName); p && p->md5 == e->md5) continue;  // never fetched
        auto mine = local.Find(e->fileName);
        ASSERT_TRUE(mine) << e->fileName;
        EXPECT_EQ(mine->md5, e->md5) << e->fileName;
    }
    ExpectLocalCopyWhole("src_versions_streaming", "Lua");
    // The temporary files the kill left behind belonged to files this pass fetched again.
    for (auto it = fs::recursive_directory_iterator(root / "DATA"); it != fs::recursive_directory_iterator();
         ++it)
        EXPECT_NE(it->path().extension(), ".tmp") << it->path();
}

// A data folder whose top is read only (the content folders below stay writable): the files
// arrive, the local manifests cannot be written, and the pass says so and still ends.
TEST_F(ProgramTest, ReadOnlyDataFolderReportsTheFailedManifestWrites) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and mount namespaces";
    Run({"pack", Source("src100", "v100").string(), "--revision", "100", "--packaged",
         (root / "APP/StreamingAssets").string(), "--server", (root / "srv100").string(), "--encrypt"});
    Run({"pack", Source("src105", "v105").string(), "--revision", "100", "--src-revision", "105", "--server",
         (root / "srv105").string(), "--encrypt"});
    Serve(root / "srv105");
    const fs::path data = root / "DATA";
    fs::create_directories(data / "Lua");
    fs::create_directories(data / "Res");
    const std::string d = data.string();
    const std::string mounts = fmt::format(
        "mount --bind {0} {0} && mount --bind {0}/Lua {0}/Lua && mount --bind {0}/Res {0}/Res && "
        "mount -o remount,bind,ro {0} && exec \"$@\"",
        d);
    Child game({"/usr/bin/unshare", "-rm", "sh", "-c", mounts, "sh", kVell, "run", (root / "APP").string(),
                "--headless", "--data", d, "--cache", (root / "CACHE").string()},
               root / "game.out");
    ASSERT_TRUE(game.WaitFor("hot check ended", 60s)) << game.Output();
    game.Stop(SIGTERM);
    const std::string out = game.Output();
    EXPECT_EQ(Reports(out), (Lines{"1 1 1", "2 1 1", "4 1 1", "5 1 1", "-1 1 1", "-1 1 1", "7 1 1", "8 1 1"})) << out;
    for (const char* manifest : {"src_versions_streaming", "res_versions_streaming"})
        EXPECT_NE(out.find(d + "/" + manifest + " is write fail: "), std::string::npos) << manifest << "\n" << out;
    EXPECT_NE(out.find("Read-only file system"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(data / "Lua/game/mod.lua")) << "the file itself arrived";
    EXPECT_FALSE(fs::exists(data / "src_revision"));
    EXPECT_FALSE(fs::exists(data / "src_versions_streaming"));
}

// What strace saw of the flushes and renames of a run, in the order they happened: a flush counts
// from its return, a rename from its call.
struct StorageEvent {
    enum Kind { kFlush, kRename } kind;
    std::string path;  // the flushed file or folder; the rename's source
    std::string to;    // the rename's target
};

// The texts between the quotes of a call's arguments, in order.
std::vector<std::string> Quoted(const std::string& call) {
    std::vector<std::string> out;
    for (size_t at = call.find('"'); at != std::string::npos; at = call.find('"', at + 1)) {
        const size_t end = call.find('"', at + 1);
        if (end == std::string::npos) break;
        out.push_back(call.substr(at + 1, end - at - 1));
        at = end;
    }
    return out;
}

// Lines of `strace -f -y -e trace=fsync,fdatasync,rename,renameat,renameat2`.
std::vector<StorageEvent> ReadStorageEvents(const std::string& log) {
    auto isRename = [](const std::string& call) { return call.rfind("rename", 0) == 0; };
    auto isFlush = [](const std::string& call) { return call.rfind("fsync(", 0) == 0 || call.rfind("fdatasync(", 0) == 0; };
    std::vector<StorageEvent> events;
    std::map<std::string, std::string> unfinished;  // thread -> the start of its call
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t gap = line.find(' ');
        if (gap == std::string::npos) continue;
        const std::string thread = line.substr(0, gap);
        std::string call = line.substr(line.find_first_not_of(' ', gap));
        std::string result;
        if (const size_t at = call.find(" <unfinished ...>"); at != std::string::npos) {
            call.resize(at);
            unfinished[thread] = call;
            if (!isRename(call)) continue;  // a flush counts when it returns
        } else if (call.rfind("<... ", 0) == 0) {
            const std::string start = unfinished[thread];
            if (!isFlush(start)) continue;  // a rename counted at its call
            result = call.substr(call.rfind('='));
            call = start;
        } else if (const size_t eq = call.rfind(" = "); eq != std::string::npos) {
            result = call.substr(eq + 1);
        }
        if (isFlush(call)) {
            const size_t open = call.find('<'), close = call.rfind('>');
            if (result.rfind("= 0", 0) == 0 && open != std::string::npos && close > open)
                events.push_back({StorageEvent::kFlush, call.substr(open + 1, close - open - 1), {}});
        } else if (isRename(call)) {
            const std::vector<std::string> names = Quoted(call);
            if (names.size() == 2) events.push_back({StorageEvent::kRename, names[0], names[1]});
        }
    }
    return events;
}

// A crash at any point leaves the local manifests naming only whole, lasting files: every file is
// flushed before it is renamed into place, the folder of every downloaded file is flushed after its
// rename and before the manifest that lists it is renamed into place, and a revision follows its
// manifest the same way.
TEST_F(ProgramTest, StorageSeesFilesBeforeManifestsAndManifestsBeforeRevisions) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace (scripts/setup installs it)";
    Run({"pack", Source("src100", "v100").string(), "--revision", "100", "--packaged",
         (root / "APP/StreamingAssets").string(), "--server", (root / "srv100").string(), "--encrypt"});
    Run({"pack", Source("src105", "v105", 40, 1024).string(), "--revision", "100", "--src-revision", "105",
         "--server", (root / "srv105").string(), "--encrypt"});
    Serve(root / "srv105");
    const fs::path trace = root / "strace.log";
    Child game({"/usr/bin/strace", "-f", "-qq", "-y", "-e", "signal=none", "-e",
                "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", trace.string(), kVell, "run",
                (root / "APP").string(), "--headless", "--data", (root / "DATA").string(), "--cache",
                (root / "CACHE").string()},
               root / "traced.out");
    ASSERT_TRUE(game.WaitFor("hot check ended", 120s)) << game.Output();
    // strace -o holds fatal signals back: the program itself is stopped (its process id leads the log).
    const std::string log = vell::ReadWholeFile(trace).value_or("");
    kill(static_cast<pid_t>(std::atol(log.c_str())), SIGTERM);
    game.Wait();
    ASSERT_EQ(vell::ReadWholeFile(root / "DATA/src_revision"), "105");

    const std::vector<StorageEvent> events = ReadStorageEvents(vell::ReadWholeFile(trace).value_or(""));
    const std::string data = (root / "DATA").string();
    auto flushedBetween = [&](const std::string& path, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (events[i].kind == StorageEvent::kFlush && events[i].path == path) return true;
        return false;
    };
    auto renameOf = [&](const std::string& target) {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == StorageEvent::kRename && events[i].to == target) return i;
        return events.size();
    };
    const size_t manifest = renameOf(data + "/src_versions_streaming");
    const size_t revision = renameOf(data + "/src_revision");
    ASSERT_LT(manifest, events.size());
    ASSERT_LT(revision, events.size());
    EXPECT_LT(manifest, revision);
    EXPECT_TRUE(flushedBetween(data, manifest + 1, revision)) << "the manifest's rename lasts before the revision's";
    int content = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const StorageEvent& e = events[i];
        if (e.kind != StorageEvent::kRename || e.to.rfind(data + "/", 0) != 0) continue;
        EXPECT_TRUE(flushedBetween(e.path, 0, i)) << e.path << " is flushed before its rename";
        if (e.to.rfind(data + "/Lua/", 0) != 0) continue;
        ++content;
        EXPECT_LT(i, manifest) << e.to;
        EXPECT_TRUE(flushedBetween(fs::path(e.to).parent_path().string(), i + 1, manifest))
            << e.to << "'s rename lasts before the manifest's";
    }
    EXPECT_EQ(content, 41) << "game/mod.lua and the 40 new files are fetched";
}

}  // namespace
