#pragma once

// Application folders and the resources packed with the application.
//
// An application folder APP holds
//   APP/Resources/         text resources and audio clips, loaded by name
//   APP/StreamingAssets/   packaged read-only content
// The writable data and cache folders live outside it, per application identifier, under
// the user's data and cache homes (XDG), unless the caller names them.
//
// Every path handed out is absolute, normalised and has no trailing slash.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Asset.h"

namespace engine {

struct AppConfig {
    std::filesystem::path appRoot;                  // the application folder APP
    std::string identifier;                         // e.g. "com.vell.hello"
    std::optional<std::filesystem::path> dataDir;   // writable data folder, instead of the default
    std::optional<std::filesystem::path> cacheDir;  // temporary cache folder, instead of the default
};

// Outcome of Application::Configure: empty `error` on success.
struct ConfigureResult {
    std::string error;
    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
};

class Application {
public:
    // Resolves every folder and creates the writable data and cache folders. On failure
    // nothing changes and the error names the offending path; the program should stop
    // (exit code 2).
    static ConfigureResult Configure(const AppConfig& config);
    static bool Configured();

    static const std::string& identifier();
    // APP itself: on a desktop the application's data folder is the application folder.
    static const std::string& dataPath();
    static const std::string& resourcesPath();        // APP/Resources
    static const std::string& streamingAssetsPath();  // APP/StreamingAssets
    // Writable data: $XDG_DATA_HOME (or ~/.local/share) + "/vell/" + identifier by default.
    static const std::string& persistentDataPath();
    // Temporary cache: $XDG_CACHE_HOME (or ~/.cache) + "/vell/" + identifier by default.
    static const std::string& temporaryCachePath();

    // Forgets the configuration (tests).
    static void Reset();
};

class AudioClip;

class Resources {
public:
    // Extensions of the audio clips packed with the application, in order of preference.
    static const std::vector<std::string> kAudioExtensions;

    // Reads Resources/<name>, or else Resources/<name>.txt, Resources/<name>.bytes, or the
    // only file Resources/<name>.<extension>. Names may hold folders ("Lang/en") but are
    // refused when absolute or holding "..", backslashes or NULs.
    static std::optional<TextAsset> LoadText(std::string_view name);
    // The file LoadText reads for `name`, or none (logged as LoadText logs).
    static std::optional<std::filesystem::path> FindText(std::string_view name);

    // The file Resources/<name> when its extension is one of `exts`, else the first of
    // Resources/<name><ext> that exists. Extensions are given with their dot (".wav").
    static std::optional<std::filesystem::path> FindFile(std::string_view name,
                                                         const std::vector<std::string>& exts);

    // What FindFile looks for, for a message: "APP/Resources/chime.wav, .ogg, .mp3 or .flac".
    static std::string Sought(std::string_view name, const std::vector<std::string>& exts);

    // Whether a resource name stays inside the Resources folder.
    static bool SafeName(std::string_view name);

    // The clip Resources/<name>.<one of kAudioExtensions>, decoded; none (logged) when there is
    // none or it does not decode. Loaded clips are kept by name until UnloadUnusedAssets finds
    // nothing else holding them.
    static std::shared_ptr<AudioClip> LoadAudioClip(std::string_view name);

    // Asks every asset cache to drop what nothing references any more. Caches (asset
    // bundles, clips) register themselves; loaded texts and textures are owned by their users.
    static void UnloadUnusedAssets();
    static void AddUnusedAssetsUnloader(std::function<void()> unloader);
};

}  // namespace engine
