/*
 * Works out the folders an application uses, creates the writable ones and turns resource names
 * into files below Resources. Configure checks and resolves everything first, then fills one
 * process-wide record that the path getters hand out by reference. FindText and FindFile share a
 * gate, ResourceBase, which refuses to search before a successful Configure or with an unsafe
 * name. A separate list of callbacks lets asset caches be told to drop what they no longer need.
 * Neither the record nor the list is locked.
 */
#include "engine/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/Log.h"
#include "engine/Paths.h"
#include "engine/Text.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

struct Folders {
    bool configured = false;
    std::string identifier;
    std::string dataPath;
    std::string resourcesPath;
    std::string streamingAssetsPath;
    std::string persistentDataPath;
    std::string temporaryCachePath;
};

Folders& State() {
    static Folders folders;
    return folders;
}

// Absolute, with "." and ".." resolved and symbolic links of the existing part followed.
std::string Normalise(const fs::path& p) {
    // The error_code overloads report failure through ec instead of throwing, so each step can
    // fall back to a simpler form of the path.
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    // weakly_canonical accepts a path whose tail does not exist yet, which Configure needs because
    // it resolves the writable folders before creating them.
    fs::path n = fs::weakly_canonical(abs, ec);
    if (ec) n = abs.lexically_normal();
    // A trailing slash can survive normalisation: "/a/b/" is cut to "/a/b", while the root "/"
    // stays because one character is always kept.
    std::string s = n.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A home named by an XDG variable counts only when it is absolute.
std::optional<fs::path> XdgHome(const char* variable, const char* fallbackUnderHome) {
    // A variable that is unset, empty or relative is ignored and the home folder is tried next.
    if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute()) return fs::path(v);
    const char* home = std::getenv("HOME");
    std::string fromPasswd;
    if (!home || !*home) {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* found = nullptr;
        // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are
        // tested.
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
            // pw_dir points into buf, which dies with this block; the copy in fromPasswd keeps
            // home valid until the return.
            fromPasswd = found->pw_dir;
            home = fromPasswd.c_str();
        }
    }
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / fallbackUnderHome;
}

// The identifier becomes one folder name, so it must not walk elsewhere.
bool SafeIdentifier(const std::string& id) {
    // The explicit length 3 makes the NUL part of the forbidden set; without it the literal would
    // end there. "com.vell.hello" passes, "a/b" does not.
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// A folder named by the caller wins, and the identifier is then not checked. Failure shows in
// error, not in the empty result, so callers must test error. With HOME=/home/me and no XDG
// variable, the data folder for "com.vell.hello" is /home/me/.local/share/vell/com.vell.hello.
std::string ResolveWritable(const std::optional<fs::path>& given, const char* variable, const char* underHome,
                            const std::string& id, const char* what, std::string& error) {
    if (given && !given->empty()) return Normalise(*given);
    if (!SafeIdentifier(id)) {
        error = "invalid application identifier: \"" + id + "\"";
        return {};
    }
    auto base = XdgHome(variable, underHome);
    if (!base) {
        error = std::string("no home folder for the ") + what + " folder; set " + variable +
                " or name the folder";
        return {};
    }
    return Normalise(*base / "vell" / id);
}

std::string CreateFolder(const std::string& path) {
    std::error_code ec;
    // The returned bool is ignored because it is false for a folder that already exists; only ec
    // tells of failure.
    fs::create_directories(path, ec);
    if (ec) return "cannot create folder: " + path + " (" + ec.message() + ")";
    if (!fs::is_directory(path, ec)) return "cannot create folder: " + path + " (not a folder)";
    return {};
}

std::string Printable(std::string_view s) {
    std::string out;
    // The byte must be unsigned: as a signed char, UTF-8 bytes from 0x80 up would be negative and
    // turn into '?'. "a\nb" becomes "a?b", so a name cannot split a log line.
    for (unsigned char c : s) out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    return out;
}

bool RegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// An empty file gives an empty string; nullopt is kept for failure.
std::optional<std::string> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// The Resources folder, or none (logged) when the name is refused or nothing is configured.
std::optional<fs::path> ResourceBase(std::string_view name) {
    if (!Application::Configured()) {
        Log::Error("resources used before the application folders were configured");
        return std::nullopt;
    }
    if (!Resources::SafeName(name)) {
        Log::Warning("resource name refused: " + Printable(name));
        return std::nullopt;
    }
    return fs::path(Application::resourcesPath());
}

}  // namespace

// Both writable paths are resolved before either is created, and the shared record is written
// last, so an error return leaves an earlier configuration in force.
ConfigureResult Application::Configure(const AppConfig& config) {
    if (config.appRoot.empty()) return {"application folder not found: (empty)"};
    std::error_code ec;
    const std::string app = Normalise(config.appRoot);
    if (!fs::is_directory(app, ec)) return {"application folder not found: " + app};
    if (!fs::is_directory(fs::path(app) / "Resources", ec)) return {"no Resources folder in " + app};

    std::string error;
    std::string data =
        ResolveWritable(config.dataDir, "XDG_DATA_HOME", ".local/share", config.identifier, "data", error);
    if (!error.empty()) return {error};
    std::string cache =
        ResolveWritable(config.cacheDir, "XDG_CACHE_HOME", ".cache", config.identifier, "cache", error);
    if (!error.empty()) return {error};
    if (error = CreateFolder(data); !error.empty()) return {error};
    if (error = CreateFolder(cache); !error.empty()) return {error};

    Folders& f = State();
    f.identifier = config.identifier;
    f.dataPath = app;
    f.resourcesPath = app + "/Resources";
    // Unlike Resources, this folder is not required to exist; the path is handed out either way.
    f.streamingAssetsPath = app + "/StreamingAssets";
    // Now that they exist, links inside them resolve too.
    f.persistentDataPath = Normalise(data);
    f.temporaryCachePath = Normalise(cache);
    f.configured = true;
    return {};
}

bool Application::Configured() {
    return State().configured;
}
// Like the path getters below, this returns a reference into the shared record: empty until
// Configure succeeds, and showing new text after a later Configure or Reset.
const std::string& Application::identifier() {
    return State().identifier;
}
const std::string& Application::dataPath() {
    return State().dataPath;
}
const std::string& Application::resourcesPath() {
    return State().resourcesPath;
}
const std::string& Application::streamingAssetsPath() {
    return State().streamingAssetsPath;
}
const std::string& Application::persistentDataPath() {
    return State().persistentDataPath;
}
const std::string& Application::temporaryCachePath() {
    return State().temporaryCachePath;
}

// Registered unloaders are kept; only the folder record is cleared.
void Application::Reset() {
    State() = Folders{};
}

const std::vector<std::string> Resources::kAudioExtensions = {".wav", ".ogg", ".mp3", ".flac"};

// An empty name would stand for the Resources folder itself.
bool Resources::SafeName(std::string_view name) { return !name.empty() && IsSafeRelativePath(name); }

// A plain miss returns none without logging; refused names and ambiguous matches are logged.
std::optional<fs::path> Resources::FindText(std::string_view name) {
    auto base = ResourceBase(name);
    if (!base) return std::nullopt;
    const fs::path exact = *base / fs::path(name);
    const std::string stem = exact.filename().string();

    std::optional<fs::path> found;
    for (const char* ext : {"", ".txt", ".bytes"}) {
        fs::path p = exact;
        // Appending, unlike replace_extension, keeps dots in the name: "v1.2" tries "v1.2.txt",
        // not "v1.txt".
        p += ext;
        if (RegularFile(p)) {
            found = p;
            break;
        }
    }
    if (!found) {
        // Any other extension, as long as only one file carries the name.
        std::vector<fs::path> matches;
        std::error_code ec;
        // A missing folder sets ec, so the loop does not run and the result is a plain miss.
        for (fs::directory_iterator it(exact.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.stem() == stem && p.has_extension() && RegularFile(p)) matches.push_back(p);
        }
        if (matches.size() > 1) {
            // Directory order is unspecified; sorting keeps the warning the same from run to run.
            std::sort(matches.begin(), matches.end());
            std::string list;
            for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m.filename().string();
            Log::Warning("several resources named " + Printable(name) + ": " + list);
            return std::nullopt;
        }
        if (matches.empty()) return std::nullopt;
        found = matches.front();
    }
    return found;
}

std::optional<TextAsset> Resources::LoadText(std::string_view name) {
    auto found = FindText(name);
    if (!found) return std::nullopt;
    auto bytes = ReadAll(*found);
    if (!bytes) {
        Log::Error("cannot read resource: " + found->string());
        return std::nullopt;
    }
    // The difference in size is the length of the mark: 13 bytes with a 3-byte mark leave 10, so 3
    // are erased. Without a mark it is 0.
    bytes->erase(0, bytes->size() - WithoutByteOrderMark(*bytes).size());  // the mark, if any
    return TextAsset{fs::path(name).filename().string(), std::move(*bytes)};
}

std::optional<fs::path> Resources::FindFile(std::string_view name, const std::vector<std::string>& exts) {
    auto base = ResourceBase(name);
    if (!base) return std::nullopt;
    const fs::path exact = *base / fs::path(name);
    const std::string given = exact.extension().string();
    // The comparison is case-sensitive. An extension not in exts counts as part of the name, so
    // "v1.2" goes on to "v1.2.wav".
    if (!given.empty() && std::find(exts.begin(), exts.end(), given) != exts.end() && RegularFile(exact))
        return exact;
    for (const auto& ext : exts) {
        fs::path p = exact;
        p += ext;
        if (RegularFile(p)) return p;
    }
    return std::nullopt;
}

std::string Resources::Sought(std::string_view name, const std::vector<std::string>& exts) {
    std::string text = (fs::path(Application::resourcesPath()) / fs::path(name)).string();
    // The first extension gets no separator, so a list of one reads well too; two give ".ttf or
    // .otf".
    for (size_t i = 0; i < exts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == exts.size() ? " or " : ", ") + exts[i];
    return Printable(text);
}

namespace {
// Built on first use, so static initialisers elsewhere can register at any time.
std::vector<std::function<void()>>& Unloaders() {
    static std::vector<std::function<void()>> unloaders;
    return unloaders;
}
}  // namespace

void Resources::UnloadUnusedAssets() {
    // An unloader may register another, which can reallocate the vector. Hence the index, the size
    // read anew each turn and the copy that is called; late additions run in the same pass.
    for (size_t i = 0; i < Unloaders().size(); ++i) {
        auto unloader = Unloaders()[i];
        unloader();
    }
}

// There is no removal, so whatever the callback captures must stay valid for as long as unloading
// can be asked for. It must not be empty, since calling an empty std::function throws.
void Resources::AddUnusedAssetsUnloader(std::function<void()> unloader) {
    Unloaders().push_back(std::move(unloader));
}

}  // namespace engine
