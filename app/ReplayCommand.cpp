// vell replay FILE: runs a session that `vell run --record` wrote, from the file alone.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "GameLaunch.h"
#include "SessionRecording.h"
#include "engine/Loop.h"
#include "engine/SessionFile.h"
#include "engine/SessionReplayer.h"
#include "engine/ui/Stage.h"
#include "engine/window/Window.h"

namespace vell::app {

namespace {

namespace fs = std::filesystem;

// Replays a recorded session and reports whether the game behaved as it did then. The session file
// supplies the starting data folder, which is unpacked into a temporary folder, and the launch
// settings, which become the options for LaunchGame. Hooks passed to that call create the replayer
// before the window opens, feed recorded input to the stage when needed and stop at the last
// wanted frame. The replayer then decides the result: any difference it reports makes the command
// fail.
struct ReplayOptions {
    std::string file;
    std::string app;
    bool window = false;
    std::string screenshot;
    long at = 0;
    long until = 0;
};

// The replay's data and cache folders, gone when the replay ends.
struct TempFolder {
    // Stays empty until the folder has really been made, so a failed start removes nothing.
    fs::path path;
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

bool MakeTempFolder(TempFolder& t, std::string& error) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vell-replay-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so on success the pattern holds
    // the real folder name.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary folder " + pattern;
        return false;
    }
    t.path = pattern;
    return true;
}

bool WriteSnapshot(const std::vector<engine::BundleEntry>& files, const fs::path& folder, std::string& error) {
    std::error_code ec;
    // Made even when the recording holds no files, so the game still gets a data folder.
    fs::create_directories(folder, ec);
    for (const engine::BundleEntry& f : files) {
        const fs::path to = folder / f.path;
        fs::create_directories(to.parent_path(), ec);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        // Flushing here brings out errors that buffering would hide until the stream closes, such
        // as a full disk. A folder that could not be created also ends up here, because its file
        // never opened.
        if (!out.flush()) {
            error = to.string() + ": cannot write";
            return false;
        }
    }
    return true;
}

// Only the exact text "true" counts; a missing key or any other value is false.
bool Flag(const engine::SessionHeader& h, const char* key) {
    const auto it = h.launch.find(key);
    return it != h.launch.end() && it->second == "true";
}

std::string Setting(const engine::SessionHeader& h, const char* key) {
    const auto it = h.launch.find(key);
    return it == h.launch.end() ? std::string() : it->second;
}

int Replay(const ReplayOptions& r) {
    const std::string command = "vell replay";
    std::string error;
    auto session = engine::ReadSessionFile(r.file, error);
    if (!session) {
        std::cerr << command << ": " << r.file << ": " << error << "\n";
        return kBadUsage;
    }
    const engine::SessionHeader& h = session->header;
    // Zero means the option was not given and always passes. With a recording of 300 frames,
    // --until 300 is accepted and --until 301 is refused before anything is launched.
    for (auto [name, frame] : {std::pair{"--at", r.at}, std::pair{"--until", r.until}})
        if (frame > h.frames) {
            std::cerr << command << ": " << name << " " << frame << ": the recording has " << h.frames << " frames\n";
            return kBadUsage;
        }

    LaunchOptions o;
    o.app = r.app.empty() ? h.gamePath : r.app;
    std::error_code ec;
    if (!fs::is_directory(o.app, ec)) {
        std::cerr << command << ": the game " << h.gameName << " was recorded from " << h.gamePath
                  << ", which is not there now; --app DIR names a copy of it\n";
        return kBadUsage;
    }
    // A mismatch only warns: the run goes on, and the exit code still depends on what the replayer
    // finds.
    if (GameDigest(o.app) != h.gameDigest)
        std::cerr << command << ": " << o.app << ": its scripts or definitions differ from the recording's; "
                  << "the replay shows where the game departs from it\n";
    // Declared before the launch so that the folder lasts until the game has ended, and is removed
    // on every return below.
    TempFolder temp;
    if (!MakeTempFolder(temp, error) || !WriteSnapshot(session->data, temp.path / "data", error)) {
        std::cerr << command << ": " << error << "\n";
        return kFailed;
    }
    // The files are on disk now, so their contents need not stay in memory during the run.
    session->data.clear();
    o.data = (temp.path / "data").string();
    o.cache = (temp.path / "cache").string();
    o.developer = Flag(h, "developer");
    o.fast = Flag(h, "fast");
    o.mute = Setting(h, "audio") == "null";
    o.window.window = r.window;
    o.window.headless = !r.window;
    o.window.size = Setting(h, "size");
    o.window.screenshot = r.screenshot;
    o.window.at = r.at;

    std::unique_ptr<engine::SessionReplayer> replayer;
    engine::Loop& loop = engine::Loop::Get();
    LaunchHooks hooks;
    hooks.tellLogPath = false;
    hooks.beforeWindow = [&] {
        // The chunks are moved out of the session, so this hook can serve only one launch. The
        // header stays in place, and h remains valid for the later hooks.
        replayer = std::make_unique<engine::SessionReplayer>(std::move(session->chunks), h.seed, r.window);
    };
    // Relies on beforeWindow having run first, since it uses the replayer made there.
    hooks.windowOpened = [&](engine::Window& window) {
        // The recording's window fed the stage: without a window of its own, the replay feeds it.
        if (Setting(h, "input") == "window" && window.headless())
            engine::ui::Stage::Inst().AddInput(replayer->WindowInput());
    };
    // Without --until the whole recording is played. With --until 120 the hook below returns true
    // up to frame 119 and false once the count reaches 120.
    const long last = r.until > 0 ? r.until : h.frames;
    hooks.afterFrame = [&](engine::Window&) { return loop.FrameCount() < last; };
    const int rc = LaunchGame(o, command, hooks);
    if (!replayer) return rc;  // the launch stopped before the session began
    // An interrupted run is not compared with the recording. Past this point the launch's own exit
    // code is no longer used; the replayer's findings and the screenshot check decide.
    if (rc == kInterrupted) return rc;
    const long reached = loop.FrameCount();
    // The replayer needs the frame reached and the frame expected before it is asked for a
    // difference. The text is copied out because the replayer is destroyed next.
    replayer->RunEnded(reached, last);
    const std::string difference = replayer->Difference();
    replayer.reset();
    if (!difference.empty()) {
        std::cerr << command << ": " << difference << "\n";
        return kFailed;
    }
    if (!r.screenshot.empty() && !fs::exists(r.screenshot, ec)) return kFailed;
    std::cerr << command << ": " << reached << " frames replayed as recorded\n";
    return kDone;
}

}  // namespace

Action AddReplay(CLI::App& cli) {
    auto r = std::make_shared<ReplayOptions>();
    CLI::App* replay = cli.add_subcommand("replay", "Run a recorded session again (vell run --record), headless");
    replay->add_option("FILE", r->file, "The session file")->required();
    replay->add_option("--app", r->app, "The game's folder, when it is no longer where it was recorded")
        ->type_name("DIR");
    replay->add_flag("--window", r->window, "Show the replay in a window, at the game's frame rate");
    auto* shot = replay->add_option("--screenshot", r->screenshot, "Write a PNG of the last frame replayed");
    // A minimum of 1 keeps 0 free to mean that no frame was chosen, and the parser rejects this
    // option without --screenshot.
    replay->add_option("--at", r->at, "With --screenshot: take it at the end of this frame")
        ->type_name("FRAME")
        ->check(AtLeast(1))
        ->needs(shot);
    replay->add_option("--until", r->until, "Stop at the end of this frame")->type_name("FRAME")->check(AtLeast(1));
    return [r] { return Replay(*r); };
}

}  // namespace vell::app
