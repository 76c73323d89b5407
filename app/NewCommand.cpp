// vell new DIR: a minimal game folder that `vell run DIR` starts at once. The files are the
// templates under app/new-game/, built into the program (NewGameFiles.h); in text files
// "@GAME@" becomes the folder's name. The packaged content gets its manifests and revisions
// (release 1), so the game's update check finds a whole packaged copy.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "ContentPack.h"
#include "NewGameFiles.h"
#include "util/FileIO.h"

namespace vell::app {

namespace fs = std::filesystem;

namespace {

struct NewOptions {
    std::string dir;
};

// The folder's name as a definition value: a line end or other control character would end
// or break the Definition line.
std::string GameName(const fs::path& dir) {
    std::string name = fs::absolute(dir).lexically_normal().filename().string();
    if (name.empty()) name = fs::absolute(dir).lexically_normal().parent_path().filename().string();
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return name;
}

std::string Filled(std::string text, const std::string& name) {
    const std::string mark = "@GAME@";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + name.size()))
        text.replace(at, mark.size(), name);
    return text;
}

// A path for the shell to copy into a command line.
std::string Quoted(const std::string& path) {
    if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./") ==
        std::string::npos)
        return path;
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int Create(const NewOptions& o) {
    const fs::path dir(o.dir);
    std::error_code ec;
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec)) {
            std::cerr << "vell new: " << o.dir << " exists and is not a folder\n";
            return kBadUsage;
        }
        const bool empty = fs::is_empty(dir, ec);
        if (ec) {
            std::cerr << "vell new: cannot read " << o.dir << ": " << ec.message() << "\n";
            return kFailed;
        }
        if (!empty) {
            std::cerr << "vell new: " << o.dir << " is not empty; give a new or an empty folder\n";
            return kBadUsage;
        }
    }
    const std::string name = GameName(dir);
    for (const EmbeddedFile& f : kNewGameFiles) {
        const fs::path out = dir / f.path;
        fs::create_directories(out.parent_path(), ec);
        const std::string bytes(reinterpret_cast<const char*>(f.bytes), f.size);
        auto w = WriteFileAtomic(out, Filled(bytes, name));
        if (!w) {
            std::cerr << "vell new: cannot write " << out.string() << ": " << w.error << "\n";
            return kFailed;
        }
    }
    PackOptions release;
    release.src = release.packaged = (dir / "StreamingAssets").string();
    release.revision = 1;
    release.quiet = true;
    if (const int rc = Pack(release); rc != kDone) return rc;

    const std::string d = Quoted(o.dir);
    std::cout << "created the game " << name << " in " << o.dir << "\n"
              << "\nNext (each shows on the game's screen at its next run):\n"
              << "  vell run " << d << "             # its screen: the greeting and a line for each step\n"
              << "  vell test " << d << "            # its tests: StreamingAssets/Lua/tests/\n"
              << "  vell bundle " << d << "/Res " << d << "/StreamingAssets/Res    # builds the bundle hello: its greeting shows\n"
              << "  vell pack " << d << "/StreamingAssets --revision 2 --server cdn    # a release for the content server\n"
              << "  vell serve cdn --port 8090    # serves it where sHotUrl points: the game updates from it\n"
              << "  vell serve --account          # the account server at sAccountUrl: it checks the player's name\n";
    return kDone;
}

}  // namespace

Action AddNew(CLI::App& cli) {
    auto o = std::make_shared<NewOptions>();
    CLI::App* cmd = cli.add_subcommand("new", "Write a minimal game folder that vell run starts at once");
    cmd->add_option("DIR", o->dir, "The game's folder: new, or empty")->required();
    return [o] { return Create(*o); };
}

}  // namespace vell::app
