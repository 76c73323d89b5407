// vell pack-lua SRC DST: the packaged scripts of a game, encrypted with the build's byte key.
#include <filesystem>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "ContentPack.h"
#include "crypto/Interpreter.h"
#include "core/AppMgr.h"
#include "util/FileIO.h"

namespace vell::app {

namespace fs = std::filesystem;

namespace {

// Copies the .lua files under one folder to the same relative paths under another, encrypting each
// on the way unless --plain is given. The subcommand binds its arguments to a shared options
// struct, and the action it returns walks the source tree once those are filled in. The walk stops
// at the first file that cannot be read or written, and scripts written before that stay in the
// output folder.
struct PackLuaOptions {
    std::string src;
    std::string dst;
    bool plain = false;
};

int PackLua(const PackLuaOptions& o) {
    std::error_code ec;
    if (!fs::is_directory(o.src, ec)) {
        std::cerr << "vell pack-lua: source folder not found: " << o.src << "\n";
        return kBadUsage;
    }
    int count = 0;
    for (auto it = fs::recursive_directory_iterator(o.src, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file() || it->path().extension() != ".lua") continue;
        // The path below SRC is kept, so SRC/ui/Main.lua becomes DST/ui/Main.lua.
        fs::path rel = fs::relative(it->path(), o.src);
        fs::path out = fs::path(o.dst) / rel;
        auto text = ReadWholeFile(it->path());
        if (!text) {
            std::cerr << "vell pack-lua: cannot read " << it->path() << "\n";
            return kFailed;
        }
        std::vector<uint8_t> bytes(text->begin(), text->end());
        // Works in place on the copy in memory; with --plain the bytes go out just as they were
        // read.
        if (!o.plain) Ferrox::Interpreter::Encrypt(bytes, AppMgr::ScriptByteKey());
        fs::create_directories(out.parent_path(), ec);
        auto w = WriteFileAtomic(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!w) {
            std::cerr << "vell pack-lua: cannot write " << out << ": " << w.error << "\n";
            return kFailed;
        }
        ++count;
    }
    if (ec) {
        std::cerr << "vell pack-lua: " << o.src << ": " << ec.message() << "\n";
        return kFailed;
    }
    std::cout << "packed " << count << " script" << (count == 1 ? "" : "s") << " into " << o.dst << "\n";
    return kDone;
}

}  // namespace

Action AddPackLua(CLI::App& cli) {
    // The parser fills these fields after this function has returned, so the returned action
    // shares ownership and keeps them alive.
    auto o = std::make_shared<PackLuaOptions>();
    CLI::App* cmd = cli.add_subcommand("pack-lua", "Copy a tree of .lua files, encrypting each with the build's byte key");
    cmd->add_option("SRC", o->src, "Folder of .lua sources")->required();
    cmd->add_option("DST", o->dst, "Output folder (for example APP/StreamingAssets/Lua)")->required();
    cmd->add_flag("--plain", o->plain, "Copy without encrypting (for games that set bloadluaDecrypt to false)");
    return [o] { return PackLua(*o); };
}

}  // namespace vell::app
