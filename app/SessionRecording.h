#pragma once

// vell run --record FILE: the recorder of the run, the snapshot of the writable data folder taken
// at start, and the session file written when the run ends (engine/SessionFile.h says what it holds).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/Folders.h"
#include "engine/SessionFile.h"
#include "engine/SessionRecorder.h"

namespace engine {
class Window;
}

namespace vell::app {

struct LaunchOptions;

// The digest of a game's packaged scripts and definitions: what a session file names the game by.
std::string GameDigest(const std::filesystem::path& app);

class Recording {
public:
    // Takes the snapshot and starts recording; nullptr after printing why not (a data folder over
    // the cap, one that does not read). `cfg` is the configured application.
    static std::unique_ptr<Recording> Start(const LaunchOptions& o, const engine::AppConfig& cfg,
                                            const std::string& command);
    // The window the run opened (its input is recorded; a replay stands in for it).
    void WindowOpened(const engine::Window& window, const std::string& size);
    // Writes the session file; false after printing why not.
    bool Finish(const std::string& command);

private:
    Recording() = default;

    std::filesystem::path file_;
    engine::SessionFileData session_;
    std::unique_ptr<engine::SessionRecorder> recorder_;
};

}  // namespace vell::app
