// vell pack SRC: the content build. From a source tree with Lua/ and Res/ it writes the packaged
// copy and the server copy of a release: the files, their manifests and the revision files.
#include "ContentPack.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "Commands.h"
#include "core/AppMgr.h"
#include "update/ContentKind.h"
#include "update/Manifest.h"
#include "util/Digest.h"
#include "util/FileIO.h"

namespace vell::app {

namespace fs = std::filesystem;

namespace {

std::string Bytes(int64_t n) {
    char buf[32];
    if (n < 1024)
        std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
    else if (n < 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f KiB", n / 1024.0);
    else if (n < 1024LL * 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MiB", n / (1024.0 * 1024));
    else
        std::snprintf(buf, sizeof buf, "%.2f GiB", n / (1024.0 * 1024 * 1024));
    return buf;
}

std::string Files(size_t n) {
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

// A kind's label, folder and file names, with what this release holds of it.
struct Kind : ContentKind {
    // Copies the constant description of the kind; the fields below start empty and are filled by
    // Pack for one release.
    explicit Kind(const ContentKind& files) : ContentKind(files) {}

    int32_t revision = 0;
    // Pack reads `sources[i]` again for manifest entry i, so the two must grow together.
    std::vector<fs::path> sources;  // in the order of `manifest`
    ManifestDic manifest;
    // Sum of the packaged sizes, for the closing report.
    int64_t bytes = 0;
};

// Regular files under `root`, hidden names (".git", ".DS_Store") left out, in name order.
bool ListTree(const fs::path& root, std::vector<std::pair<std::string, fs::path>>& out, std::string& error) {
    std::error_code ec;
    // A missing folder is an empty tree, not an error: a source may hold only one of the two
    // content folders, and an output folder may not exist yet.
    if (!fs::exists(root, ec)) return true;
    if (!fs::is_directory(root, ec)) {
        error = root.string() + " is not a folder";
        return false;
    }
    auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
    // Steps with `increment(ec)`, because the plain `++` of a range loop would throw on a folder
    // that cannot be read.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf[0] == '.') {
            // Without this the walk would still enter a hidden folder and list files such as
            // `.git/config`, whose own names are not hidden.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        // Names are relative to `root` with forward slashes, the form in which manifests, output
        // paths and the publish list use them.
        out.emplace_back(fs::relative(it->path(), root, ec).generic_string(), it->path());
    }
    if (ec) {
        error = root.string() + ": " + ec.message();
        return false;
    }
    // Directory iteration has no defined order; sorting gives the same tree the same manifest
    // order on each run.
    std::sort(out.begin(), out.end());
    return true;
}

// What a kind's file holds once packaged.
std::optional<std::string> PackagedBytes(const Kind& kind, const std::string& name, const fs::path& source,
                                         bool encrypt) {
    // Pack calls this twice per file, once to digest and once to write, so equal input must give
    // equal output for its check between the two to pass.
    auto bytes = ReadWholeFile(source);
    if (!bytes) return std::nullopt;
    // Only scripts ending in exactly ".lua" are encrypted; other files of the script kind and all
    // resources stay as they are. The bytes change in place, so the size stays that of the source.
    if (encrypt && kind.ftype == Structure::StreamingNMS::kScriptFile && fs::path(name).extension() == ".lua")
        Ferrox::Interpreter::Encrypt(
            std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes->data()), bytes->size()), AppMgr::ScriptByteKey());
    return bytes;
}

// What differs between two manifests of one kind, as counts and byte sums.
struct Change {
    size_t added = 0, changed = 0, removed = 0;
    // Added and changed files count with their new size, removed ones with the size in the earlier
    // manifest.
    int64_t addedBytes = 0, changedBytes = 0, removedBytes = 0;
    std::vector<std::string> fetched;  // the names added or changed, in manifest order
    // What clients fetch; a removal leaves them nothing to fetch.
    bool Fetchable() const { return added + changed > 0; }
};

// Matches entries by file name, then by digest. A renamed file therefore counts as one removed and
// one added, even with the same content.
Change Compare(const ManifestDic& now, const ManifestDic& before) {
    Change c;
    for (const auto& e : now) {
        auto old = before.Find(e->fileName);
        if (!old) {
            ++c.added;
            c.addedBytes += e->fileSize;
            c.fetched.push_back(e->fileName);
        } else if (old->md5 != e->md5) {
            ++c.changed;
            // The whole new size, not the difference: a file growing from 100 to 120 bytes adds
            // 120.
            c.changedBytes += e->fileSize;
            c.fetched.push_back(e->fileName);
        }
    }
    for (const auto& e : before)
        if (!now.Contains(e->fileName)) {
            ++c.removed;
            c.removedBytes += e->fileSize;
        }
    return c;
}

// A one-line bar on stderr, drawn only once the run has lasted a moment.
class Progress {
public:
    Progress(bool wanted, size_t total) : enabled_(wanted), total_(total) {}
    // Ends the line of a drawn bar on whichever path leaves the caller.
    ~Progress() { End(); }

    // Counts before the early returns, so a bar drawn late still shows every file so far.
    void Step(int64_t bytes) {
        ++done_;
        bytes_ += bytes;
        if (!enabled_) return;
        auto now = Clock::now();
        // Nothing is drawn in the first 500 ms, and after that at most every 100 ms; a run of 400
        // ms leaves no bar at all.
        if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        Draw();
    }
    void End() {
        // Draws once more because the last steps may have fallen within the 100 ms pause. Clearing
        // `drawn_` makes a second call, such as the destructor's, do nothing.
        if (drawn_) {
            Draw();
            std::cerr << "\n";
            drawn_ = false;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    void Draw() {
        constexpr int kWidth = 30;
        // Multiplies before dividing so integer division keeps the fraction: 50 of 200 files fill
        // 30 * 50 / 200 = 7 places. No files at all show a full bar. `done_` must not pass
        // `total_`, or the count of dashes would turn negative.
        const int filled = total_ ? static_cast<int>(kWidth * done_ / total_) : kWidth;
        // The return to the line's start overwrites the previous bar; the trailing spaces cover
        // what is left when the text gets shorter, as from "1023.9 KiB" to "1.0 MiB".
        std::cerr << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] " << done_
                  << "/" << total_ << " files, " << Bytes(bytes_) << "   " << std::flush;
        drawn_ = true;
    }

    bool enabled_;
    size_t total_;
    size_t done_ = 0;
    int64_t bytes_ = 0;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

// Writes `bytes` at `path` unless the file there already holds them.
WriteResult Place(const fs::path& path, const std::string& bytes) {
    // Equal content returns early and leaves the file untouched, so packing again into the same
    // folder writes only what differs. A file that is missing or cannot be read goes on to the
    // write.
    if (auto now = ReadWholeFile(path); now && *now == bytes) return WriteResult{true, {}};
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return WriteResult{false, "cannot create " + path.parent_path().string() + ": " + ec.message()};
    return WriteFileAtomic(path, bytes);
}

// Files under the output's content folders that this release does not list.
size_t Stale(const fs::path& out, const Kind& kind) {
    std::vector<std::pair<std::string, fs::path>> present;
    std::string error;
    // A folder that cannot be listed counts as nothing stale, since the result only feeds a note.
    if (!ListTree(out / kind.folder, present, error)) return 0;
    size_t n = 0;
    // Tests kept by an earlier run count here once a release leaves them out, because its manifest
    // no longer names them.
    for (auto& [name, path] : present)
        if (!kind.manifest.Contains(name) && fs::path(name).extension() != ".tmp") ++n;
    return n;
}

}  // namespace

// Works in passes: check the options, digest every file, compare with the previous release, then
// write. Nothing is written before the comparison has passed, so a refused release leaves the
// outputs as they were. A failure during the write pass leaves the files already placed, which the
// next run finds equal and skips.
int Pack(const PackOptions& o) {
    std::error_code ec;
    if (!fs::is_directory(o.src, ec)) {
        std::cerr << "vell pack: source folder not found: " << o.src << "\n";
        return kBadUsage;
    }
    if (o.packaged.empty() && o.server.empty()) {
        std::cerr << "vell pack: nothing to write: give --packaged and/or --server\n";
        return kBadUsage;
    }
    // One of the two is enough. The other kind is then empty, but its manifest and revision file
    // are still written.
    if (!fs::is_directory(fs::path(o.src) / "Lua") && !fs::is_directory(fs::path(o.src) / "Res")) {
        std::cerr << "vell pack: " << o.src << " holds neither Lua/ nor Res/\n";
        return kBadUsage;
    }

    // Index 0 is scripts and 1 is resources; `changes` and `previousRevision` below use the same
    // indexes.
    Kind kinds[2] = {Kind(kScriptContent), Kind(kResourceContent)};
    // With --revision 7 and --res-revision 9, scripts and the application get 7 and resources get
    // 9.
    kinds[0].revision = o.srcRevision.value_or(o.revision);
    kinds[1].revision = o.resRevision.value_or(o.revision);
    const int32_t appRevision = o.appRevision.value_or(o.revision);

    // 1. What the release holds: names, packaged digests and sizes.
    size_t total = 0;
    size_t testsLeftOut = 0;
    for (Kind& k : kinds) {
        std::vector<std::pair<std::string, fs::path>> files;
        std::string error;
        if (!ListTree(fs::path(o.src) / k.folder, files, error)) {
            std::cerr << "vell pack: " << error << "\n";
            return kFailed;
        }
        // Names are relative to the script folder, so only its top-level `tests/` is dropped;
        // `ui/tests/a.lua` stays. This comes before the name check and the total, which then
        // ignore the tests.
        if (!o.withTests && k.ftype == Structure::StreamingNMS::kScriptFile)
            testsLeftOut += std::erase_if(files, [](const auto& f) { return f.first.starts_with("tests/"); });
        for (auto& [name, path] : files) {
            if (!IsWritableManifestName(name)) {
                std::cerr << "vell pack: file name not allowed in a manifest: " << path << "\n";
                return kBadUsage;
            }
            // Digest and size describe the packaged bytes, so turning --encrypt on or off makes
            // the .lua files count as changed against the previous release. The bytes are dropped
            // after each file and read again for writing, which keeps the whole release out of
            // memory.
            auto bytes = PackagedBytes(k, name, path, o.encrypt);
            if (!bytes) {
                std::cerr << "vell pack: cannot read " << path << "\n";
                return kFailed;
            }
            k.manifest.Add(std::make_shared<Structure::StreamingNMS>(name, Md5Hex(*bytes),
                                                                     static_cast<int64_t>(bytes->size())));
            k.sources.push_back(path);
            k.bytes += static_cast<int64_t>(bytes->size());
        }
        // Counts each file once, matching the single `Step` per entry below.
        total += files.size();
    }

    // 2. Against the previous release: what changed, and whether clients will see it.
    Change changes[2];
    int32_t previousRevision[2] = {0, 0};
    if (!o.previous.empty()) {
        if (!fs::is_directory(o.previous, ec)) {
            std::cerr << "vell pack: previous release not found: " << o.previous << "\n";
            return kBadUsage;
        }
        // Collected over both kinds, so one run reports each of them that needs a higher revision.
        bool refused = false;
        for (int i = 0; i < 2; ++i) {
            ManifestDic before;
            ReadManifestFile(fs::path(o.previous) / kinds[i].manifestName, before);
            // Without a readable revision the earlier one counts as 0, so a kind with files to
            // fetch then needs at least 1.
            previousRevision[i] = ReadRevisionFile(fs::path(o.previous) / kinds[i].revisionName).value_or(0);
            changes[i] = Compare(kinds[i].manifest, before);
            // Clients fetch a kind only when its revision grows.
            if (changes[i].Fetchable() && kinds[i].revision <= previousRevision[i]) {
                // With a previous revision of 5, one changed file is refused at 5 and accepted at
                // 6. A release that only removes files passes at 5. The application revision is
                // not compared.
                std::cerr << "vell pack: " << kinds[i].label << " changed but revision " << kinds[i].revision
                          << " is not above the previous release's " << previousRevision[i] << "\n";
                refused = true;
            }
        }
        if (refused) return kBadUsage;
    }

    // 3. Files first, then manifests, then revisions: a client reading the copy while it is being
    //    written sees the new revision only once everything it names is in place.
    std::vector<fs::path> outs;
    if (!o.packaged.empty()) outs.emplace_back(o.packaged);
    // Two spellings of one existing folder, such as `out` and `./out`, become a single copy.
    if (!o.server.empty() && (o.packaged.empty() || !fs::equivalent(o.packaged, o.server, ec)))
        outs.emplace_back(o.server);
    // --quiet wins over --progress.
    Progress bar(!o.quiet && (o.progress || ::isatty(STDERR_FILENO)), total);
    for (Kind& k : kinds) {
        const auto& entries = k.manifest.Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            auto bytes = PackagedBytes(k, entries[i]->fileName, k.sources[i], o.encrypt);
            // A source edited since the first pass would put bytes in the copy that contradict the
            // digest in its manifest. Stopping here comes before any manifest or revision is
            // written.
            if (!bytes || Md5Hex(*bytes) != entries[i]->md5) {
                // Ends the bar's line first, so the message starts on a line of its own.
                bar.End();
                std::cerr << "vell pack: " << k.sources[i] << " changed or vanished while packing\n";
                return kFailed;
            }
            for (const fs::path& out : outs) {
                if (WriteResult w = Place(out / k.folder / entries[i]->fileName, *bytes); !w) {
                    bar.End();
                    std::cerr << "vell pack: " << w.error << "\n";
                    return kFailed;
                }
            }
            // One step per file, however many copies were written, so the count ends at the total.
            bar.Step(entries[i]->fileSize);
        }
    }
    bar.End();
    for (const fs::path& out : outs) {
        for (Kind& k : kinds) {
            if (WriteResult w = Place(out / k.manifestName, ManifestText(k.manifest)); !w) {
                std::cerr << "vell pack: " << w.error << "\n";
                return kFailed;
            }
        }
        // The application's revision file is written last in each copy.
        for (auto [name, revision] : {std::pair{kinds[0].revisionName, kinds[0].revision},
                                      std::pair{kinds[1].revisionName, kinds[1].revision},
                                      std::pair{AppMgr::Revision, appRevision}}) {
            if (WriteResult w = Place(out / name, RevisionText(revision)); !w) {
                std::cerr << "vell pack: " << w.error << "\n";
                return kFailed;
            }
        }
    }

    // The order to publish the server copy in: a client never sees a revision whose files are
    // missing, nor a manifest that names files not yet there.
    if (!o.publishList.empty()) {
        std::string list;
        for (int i = 0; i < 2; ++i) {
            // Only names to fetch are listed, so removals do not appear. Without a previous
            // release every file is listed.
            if (!o.previous.empty()) {
                for (const std::string& name : changes[i].fetched)
                    list += std::string(kinds[i].folder) + "/" + name + "\n";
            } else {
                for (const auto& e : kinds[i].manifest.Entries())
                    list += std::string(kinds[i].folder) + "/" + e->fileName + "\n";
            }
        }
        // Manifests and revision files are listed even for a kind without changes: a release with
        // one changed script gives 1 + 2 + 3 = 6 lines.
        for (const Kind& k : kinds) list += std::string(k.manifestName) + "\n";
        for (const Kind& k : kinds) list += std::string(k.revisionName) + "\n";
        list += std::string(AppMgr::Revision) + "\n";
        if (WriteResult w = WriteFileAtomic(o.publishList, list); !w) {
            std::cerr << "vell pack: " << w.error << "\n";
            return kFailed;
        }
    }

    // Errors have already returned with their message; what follows is only the report, including
    // the search for stale files.
    if (o.quiet) return kDone;
    if (testsLeftOut > 0)
        std::cout << "left out the game's tests: " << Files(testsLeftOut) << " under " << kinds[0].folder
                  << "/tests/ (--with-tests keeps them)\n";
    for (const Kind& k : kinds)
        std::cout << k.label << ": " << Files(k.manifest.Size()) << " (" << Bytes(k.bytes) << "), revision "
                  << k.revision << "\n";
    std::cout << "application revision: " << appRevision << "\n";
    if (!o.previous.empty()) {
        std::cout << "changes since " << o.previous << ":\n";
        for (int i = 0; i < 2; ++i) {
            const Change& c = changes[i];
            std::cout << "  " << kinds[i].label << " (revision " << previousRevision[i] << " -> "
                      << kinds[i].revision << "): " << c.added << " added (" << Bytes(c.addedBytes) << "), "
                      << c.changed << " changed (" << Bytes(c.changedBytes) << "), " << c.removed
                      << " removed (" << Bytes(c.removedBytes) << ")\n";
        }
    }
    if (!o.packaged.empty())
        std::cout << "packaged copy: " << o.packaged << (o.encrypt ? " (scripts encrypted)" : "") << "\n";
    if (!o.server.empty())
        std::cout << "server copy: " << o.server << (o.encrypt ? " (scripts encrypted)" : "") << "\n";
    // Leftover files are reported for each copy, not deleted, and do not change the exit code.
    for (const fs::path& out : outs)
        for (const Kind& k : kinds)
            if (size_t n = Stale(out, k))
                std::cout << "note: " << Files(n) << " under " << (out / k.folder).string()
                          << (n == 1 ? " is" : " are") << " not part of this release\n";
    return kDone;
}

Action AddPack(CLI::App& cli) {
    // The options are bound by reference and filled when the command line is parsed, after this
    // function has returned. The action shares ownership, so they live as long as it does.
    auto o = std::make_shared<PackOptions>();
    CLI::App* cmd =
        cli.add_subcommand("pack", "Build a content release: packaged copy and server copy with manifests");
    cmd->add_option("SRC", o->src, "Source tree holding Lua/ (scripts) and Res/ (resources)")->required();
    // Revisions are never negative: clients compare them with local revisions of 0 or more.
    cmd->add_option("--revision", o->revision, "Revision of the release (all three revision files)")
        ->required()
        ->check(AtLeast(0));
    // Stays empty when not given, which lets Pack tell "not given" from an explicit 0.
    cmd->add_option("--src-revision", o->srcRevision, "Script revision, instead of --revision")->check(AtLeast(0));
    cmd->add_option("--res-revision", o->resRevision, "Resource revision, instead of --revision")->check(AtLeast(0));
    cmd->add_option("--app-revision", o->appRevision, "Application revision (\"revision\"), instead of --revision")
        ->check(AtLeast(0));
    cmd->add_option("--packaged", o->packaged,
                    "Write the packaged copy here (for example APP/StreamingAssets)");
    cmd->add_option("--server", o->server, "Write the server copy here (the folder HotURL names)");
    cmd->add_option("--previous", o->previous,
                    "An earlier server copy: report what changed, refuse a revision that does not grow");
    cmd->add_option("--publish-list", o->publishList,
                    "Write the server copy's paths in the order to publish them: content files (with "
                    "--previous only the new and changed ones), then manifests, then revision files");
    cmd->add_flag("--encrypt", o->encrypt, "Encrypt the .lua files under Lua/ with the build's byte key");
    cmd->add_flag("--with-tests", o->withTests, "Keep the game's tests (Lua/tests/) in the release");
    cmd->add_flag("--progress", o->progress, "Always show the progress bar (default: on a terminal)");
    cmd->add_flag("--quiet", o->quiet, "Print nothing but errors");
    return [o] { return Pack(*o); };
}

}  // namespace vell::app
