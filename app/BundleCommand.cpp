// vell bundle SRC OUT: asset bundles from a tree of folders. Every folder under SRC that holds
// files is a bundle named by its path relative to SRC; its files (hidden ones left out) are the
// bundle's entries, and an optional bundle.json names the bundles it needs directly:
//   {"dependencies": ["base", "ui/common"]}
// OUT receives one bundle file per bundle (OUT/<name>) and the main bundle OUT/Android, whose
// entry "AssetBundleManifest" lists every bundle with its complete dependency list. They are
// written into a folder beside OUT first and moved into it only when all of them were written,
// so a run that fails leaves OUT as it was.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Commands.h"
#include "assets/NameHash.h"
#include "core/AppMgr.h"
#include "engine/AssetBundle.h"
#include "engine/BundleFile.h"
#include "util/FileIO.h"

namespace vell::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBundleFile = "bundle.json";

struct BundleOptions {
    std::string src;
    std::string out;
};

struct Bundle {
    std::string name;
    std::vector<fs::path> files;      // in name order
    std::vector<std::string> direct;  // from bundle.json
    std::vector<std::string> all;     // complete, deepest first
};

// A refusal of the input: printed, exit code 2.
struct BadInput {
    std::string text;
};

bool Hidden(const fs::path& p) {
    const std::string leaf = p.filename().string();
    return !leaf.empty() && leaf[0] == '.';
}

std::vector<std::string> ReadDependencies(const fs::path& file) {
    auto text = ReadWholeFile(file);
    if (!text) throw BadInput{"cannot read " + file.string()};
    const auto doc = nlohmann::json::parse(*text, nullptr, false);
    const auto deps = doc.is_object() ? doc.find("dependencies") : doc.end();
    if (!doc.is_object() || (deps != doc.end() && !deps->is_array()))
        throw BadInput{file.string() + ": expected {\"dependencies\": [\"name\", ...]}"};
    std::vector<std::string> out;
    if (deps == doc.end()) return out;
    for (const auto& d : *deps) {
        if (!d.is_string()) throw BadInput{file.string() + ": every dependency is a bundle name in quotes"};
        out.push_back(d.get<std::string>());
    }
    return out;
}

std::map<std::string, Bundle> Scan(const fs::path& src) {
    std::map<std::string, Bundle> bundles;
    std::error_code ec;
    std::vector<fs::path> folders{src};
    for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (Hidden(it->path())) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(ec)) folders.push_back(it->path());
    }
    if (ec) throw BadInput{src.string() + ": " + ec.message()};
    for (const fs::path& folder : folders) {
        Bundle b;
        bool hasManifest = false;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            if (Hidden(e.path()) || !e.is_regular_file(ec)) continue;
            if (e.path().filename() == kBundleFile)
                hasManifest = true;
            else
                b.files.push_back(e.path());
        }
        if (ec) throw BadInput{folder.string() + ": " + ec.message()};
        if (folder == src) {
            if (!b.files.empty() || hasManifest)
                std::cerr << "vell bundle: files directly in " << src.string() << " belong to no bundle; left out\n";
            continue;
        }
        if (b.files.empty() && !hasManifest) continue;  // a folder of bundles only
        b.name = fs::relative(folder, src, ec).generic_string();
        if (hasManifest) b.direct = ReadDependencies(folder / kBundleFile);
        std::sort(b.files.begin(), b.files.end());
        bundles.emplace(b.name, std::move(b));
    }
    return bundles;
}

void CheckNames(const std::map<std::string, Bundle>& bundles) {
    if (bundles.count(AppMgr::MainAbName()))
        throw BadInput{"\"" + AppMgr::MainAbName() + "\" is the main bundle's name; rename that folder"};
    // A bundle is a file in OUT: no other bundle can lie in a folder of its name.
    for (const auto& [name, b] : bundles)
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            const std::string outer = name.substr(0, slash);
            if (bundles.count(outer) || outer == AppMgr::MainAbName())
                throw BadInput{"bundle \"" + name + "\" lies inside bundle \"" + outer +
                               "\" (a bundle is one file, not a folder); move one of the folders"};
        }
    std::map<int32_t, std::string> byHash;
    for (const auto& [name, b] : bundles) {
        auto [it, fresh] = byHash.emplace(NameHash(name), name);
        if (!fresh)
            throw BadInput{"bundle names \"" + it->second + "\" and \"" + name + "\" have the same name hash " +
                           std::to_string(it->first) + "; rename one"};
        for (const std::string& d : b.direct)
            if (!bundles.count(d)) throw BadInput{"bundle \"" + name + "\" depends on \"" + d + "\", which is no bundle"};
    }
}

// Depth first: a bundle's dependencies come before it, each once.
void Close(std::map<std::string, Bundle>& bundles, const std::string& name, std::vector<std::string>& path,
           std::set<std::string>& done) {
    if (done.count(name)) return;
    if (auto at = std::find(path.begin(), path.end(), name); at != path.end()) {
        std::string cycle;
        for (auto it = at; it != path.end(); ++it) cycle += *it + " -> ";
        throw BadInput{"dependency cycle: " + cycle + name};
    }
    path.push_back(name);
    Bundle& b = bundles.at(name);
    std::vector<std::string> all;
    for (const std::string& d : b.direct) {
        Close(bundles, d, path, done);
        for (const std::string& x : bundles.at(d).all)
            if (std::find(all.begin(), all.end(), x) == all.end()) all.push_back(x);
        if (std::find(all.begin(), all.end(), d) == all.end()) all.push_back(d);
    }
    b.all = std::move(all);
    path.pop_back();
    done.insert(name);
}

void WriteBundle(const fs::path& file, const std::string& name, std::vector<engine::BundleEntry> entries) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::string error;
    if (!engine::WriteBundleFile(file, name, entries, error)) throw std::runtime_error(error);
}

// OUT as one folder name, without a trailing separator.
fs::path OutputFolder(const std::string& out) {
    fs::path p = fs::absolute(out).lexically_normal();
    return p.has_filename() ? p : p.parent_path();
}

// Moves the files written under `staged` into `out`, each replacing the file of its name; the
// main bundle last, so that its manifest never names a bundle not yet in place. Every target is
// checked first: a folder where a bundle goes (or a file where a folder must be) stops the move
// before anything is replaced.
void MoveIntoPlace(const fs::path& staged, const fs::path& out, const std::vector<std::string>& names) {
    std::error_code ec;
    for (const std::string& name : names) {
        const fs::path target = out / name;
        if (fs::exists(target, ec) && !fs::is_regular_file(target, ec))
            throw std::runtime_error(target.string() + " is in the way: bundle \"" + name + "\" is a file");
        for (fs::path p = target.parent_path(); p != out && p.has_relative_path(); p = p.parent_path())
            if (fs::exists(p, ec) && !fs::is_directory(p, ec))
                throw std::runtime_error(p.string() + " is in the way: bundle \"" + name + "\" needs it as a folder");
    }
    for (const std::string& name : names) {
        const fs::path target = out / name;
        fs::create_directories(target.parent_path(), ec);
        fs::rename(staged / name, target, ec);
        if (ec) throw std::runtime_error("cannot move " + (staged / name).string() + " to " + target.string() + ": " + ec.message());
    }
}

int Build(const BundleOptions& o) {
    std::error_code ec;
    if (!fs::is_directory(o.src, ec)) {
        std::cerr << "vell bundle: source folder not found: " << o.src << "\n";
        return kBadUsage;
    }
    const fs::path out = OutputFolder(o.out);
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        std::cerr << "vell bundle: the output " << o.out << " is not a folder\n";
        return kBadUsage;
    }
    std::map<std::string, Bundle> bundles;
    try {
        bundles = Scan(o.src);
        CheckNames(bundles);
        std::set<std::string> done;
        std::vector<std::string> path;
        for (auto& [name, b] : bundles) Close(bundles, name, path, done);
    } catch (const BadInput& e) {
        std::cerr << "vell bundle: " << e.text << "\n";
        return kBadUsage;
    }

    // Beside OUT, so that the moves stay on one file system.
    const fs::path staged = out.parent_path() / ("." + out.filename().string() + ".bundle." + std::to_string(::getpid()));
    size_t files = 0;
    try {
        fs::create_directories(out.parent_path());
        fs::remove_all(staged);
        std::vector<std::string> names;
        nlohmann::ordered_json manifest = nlohmann::ordered_json::array();
        for (const auto& [name, b] : bundles) {
            std::vector<engine::BundleEntry> entries;
            for (const fs::path& f : b.files) {
                std::string why;
                auto bytes = ReadWholeFile(f, SIZE_MAX, &why);
                if (!bytes) throw std::runtime_error("cannot read " + f.string() + (why.empty() ? "" : ": " + why));
                entries.push_back({f.filename().string(), std::move(*bytes)});
            }
            files += entries.size();
            WriteBundle(staged / name, name, std::move(entries));
            manifest.push_back({{"name", name}, {"dependencies", b.all}});
            names.push_back(name);
        }
        WriteBundle(staged / AppMgr::MainAbName(), AppMgr::MainAbName(),
                    {{engine::AssetBundle::kManifestEntry, manifest.dump()}});
        names.push_back(AppMgr::MainAbName());
        if (!fs::exists(out, ec))
            fs::rename(staged, out);  // all at once
        else
            MoveIntoPlace(staged, out, names);
        fs::remove_all(staged, ec);
    } catch (const std::exception& e) {
        fs::remove_all(staged, ec);
        std::cerr << "vell bundle: " << e.what() << "\n";
        return kFailed;
    }
    std::cout << "bundled " << bundles.size() << " bundle" << (bundles.size() == 1 ? "" : "s") << " (" << files
              << " file" << (files == 1 ? "" : "s") << ") and the main bundle " << AppMgr::MainAbName() << " into "
              << o.out << "\n";
    return kDone;
}

}  // namespace

Action AddBundle(CLI::App& cli) {
    auto o = std::make_shared<BundleOptions>();
    CLI::App* cmd = cli.add_subcommand("bundle", "Build asset bundles and the main bundle's manifest from folders");
    cmd->add_option("SRC", o->src, "Folder whose subfolders are bundles")->required();
    cmd->add_option("OUT", o->out, "Output folder (for example a content tree's Res/)")->required();
    return [o] { return Build(*o); };
}

}  // namespace vell::app
