/*
 * Captures what a session file needs about a run and writes it at the end. Start snapshots the
 * data folder, fills the header and creates the recorder with the header's seed. WindowOpened adds
 * the window's facts to that header, so it has to come before Finish. Finish moves the recorder's
 * frames and chunks into the session and writes it, and can be called only once because it gives
 * up the recorder.
 */
#include "SessionRecording.h"

#include <algorithm>
#include <iostream>
#include <random>

#include "GameLaunch.h"
#include "engine/ReadFile.h"
#include "engine/window/Window.h"
#include "util/Digest.h"

namespace vell::app {

namespace fs = std::filesystem;

// Each file adds its path relative to app, a NUL, its MD5 and a newline, and the digest is the MD5
// of that text. A renamed file therefore changes the result, while moving the whole game folder
// does not.
std::string GameDigest(const fs::path& app) {
    // The packaged scripts, the component scripts and the scene, and every definitions file.
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::path lua = app / "StreamingAssets" / "Lua";
    for (auto it = fs::recursive_directory_iterator(lua, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    for (auto it = fs::directory_iterator(app / "Resources", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file(ec) && (ext == ".lua" || ext == ".json" || it->path().filename() == "Definition"))
            files.push_back(it->path());
    }
    files.push_back(app / "StreamingAssets" / "Definition");
    // Directory iteration has no fixed order, so without the sort the same files could give
    // different digests.
    std::sort(files.begin(), files.end());
    std::string all;
    for (const fs::path& f : files) {
        std::string error;
        auto bytes = engine::ReadFileCapped(f, uint64_t{256} << 20, error);
        // A file that cannot be read within the 256 MiB cap is left out. This also covers
        // StreamingAssets/Definition, which is listed without a check that it exists.
        if (!bytes) continue;
        all += f.lexically_relative(app).generic_string();
        all += '\0';
        all += Md5Hex(*bytes);
        all += '\n';
    }
    return Md5Hex(all);
}

std::unique_ptr<Recording> Recording::Start(const LaunchOptions& o, const engine::AppConfig&,
                                            const std::string& command) {
    std::unique_ptr<Recording> r(new Recording);
    r->file_ = o.record;
    std::string error;
    // Widened before the shift, so a large cap does not overflow an int. The default 64 gives
    // 67108864 bytes.
    const uint64_t cap = static_cast<uint64_t>(o.recordCapMiB) << 20;
    auto data = engine::SnapshotFolder(engine::Application::persistentDataPath(), cap, error);
    if (!data) {
        std::cerr << command << ": --record: " << error << " (--record-cap MIB keeps more)\n";
        return nullptr;
    }
    engine::SessionHeader& h = r->session_.header;
    h.vellVersion = VELL_VERSION;
    h.gameName = engine::Application::identifier();
    h.gamePath = fs::absolute(o.app).lexically_normal().string();
    h.gameDigest = GameDigest(o.app);
    // The count and the byte total are taken before data is moved into the session below.
    h.dataFiles = data->size();
    for (const engine::BundleEntry& e : *data) h.dataBytes += e.bytes.size();
    r->session_.data = std::move(*data);
    std::random_device rd;
    // Two 32-bit draws fill the 64-bit seed; the first is widened so that the shift keeps its
    // bits.
    h.seed = (uint64_t{rd()} << 32) | rd();
    h.launch["developer"] = o.developer ? "true" : "false";
    h.launch["fast"] = o.fast ? "true" : "false";
    h.launch["audio"] = o.fast || o.mute ? "null" : "device";
    r->recorder_ = std::make_unique<engine::SessionRecorder>(h.seed);
    return r;
}

void Recording::WindowOpened(const engine::Window& window, const std::string& size) {
    session_.header.launch["input"] = window.headless() ? "none" : "window";
    session_.header.launch["size"] = size;
}

bool Recording::Finish(const std::string& command) {
    session_.header.frames = recorder_->Frames();
    session_.chunks = recorder_->TakeChunks();
    recorder_.reset();  // the run's last reads are in; what follows is not the game's
    std::string error;
    if (!engine::WriteSessionFile(file_, session_, error)) {
        std::cerr << command << ": --record: " << error << "\n";
        return false;
    }
    std::error_code ec;
    const auto bytes = fs::file_size(file_, ec);
    // Sizes round up, so 1025 bytes show as 2 KiB. A failed size query shows 0 but is no failure,
    // as the file is already written.
    std::cerr << command << ": the session is in " << file_.string() << " (" << session_.header.frames
              << " frames, " << (ec ? 0 : (bytes + 1023) / 1024) << " KiB)\n";
    return true;
}

}  // namespace vell::app
