/*
 * Packs a recorded session into a bundle and unpacks it again, refusing on the way in what does
 * not fit the format. ReadSessionFile hands a file's bytes to ReadSession, which sorts the
 * bundle's entries by path into header, data and chunks, then runs CheckSessionChunk over the
 * chunks with one running frame number. WriteSessionFile does the reverse, and SnapshotFolder
 * gathers a folder's files in the form SessionFileData holds. A failure comes back as false or
 * nullopt with the reason in `error`.
 */
#include "engine/SessionFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine/ReadFile.h"
#include "engine/Session.h"

namespace engine {

namespace {

constexpr std::string_view kComment = "vell session";
constexpr std::string_view kHeaderEntry = "session.json";
constexpr std::string_view kDataPrefix = "data/";
constexpr std::string_view kChunkPrefix = "frames/";

BundleLimits SessionLimits() {
    BundleLimits l;
    l.maxFileSize = uint64_t{2} << 30;
    l.maxEntries = 1000000;
    l.maxEntrySize = uint64_t{256} << 20;
    l.maxTotalSize = uint64_t{1} << 30;
    // Frame chunks are mostly repeats: they may deflate very well.
    l.maxRatio = 10000;
    return l;
}

// Pads to at least six digits, so 12 gives "frames/000012" and 1000000 gives seven digits.
// ReadSession compares whole names with this result, so writer and reader must share it.
std::string ChunkName(size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/%06zu", i);
    return name;
}

// A relative path that stays inside its folder.
bool SafeRelative(std::string_view p) {
    // A backslash is a separator on some platforms and a NUL would cut the path short in C calls,
    // so neither may appear.
    if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos ||
        p.find('\0') != std::string_view::npos)
        return false;
    // `<=` gives a trailing slash its empty last part: for "a/" the second pass starts at 2, the
    // size, finds "" and refuses. "a/b" ends with `at` at 4, past its size of 3.
    for (size_t at = 0; at <= p.size();) {
        size_t end = p.find('/', at);
        if (end == std::string_view::npos) end = p.size();
        const std::string_view part = p.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

bool ReadHeader(std::string_view text, SessionHeader& h, std::string& error) {
    using nlohmann::json;
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "its header is not a JSON object";
        return false;
    }
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_number_integer() || format->get<int64_t>() < 1) {
        error = "its header names no format version";
        return false;
    }
    // Tested before the other fields, so a newer layout is reported by its version and not as a
    // missing field.
    if (format->get<int64_t>() > kSessionFormat) {
        const auto vell = doc.find("vell");
        error = "it was recorded in session format " + std::to_string(format->get<int64_t>()) +
                (vell != doc.end() && vell->is_string() ? " by vell " + vell->get<std::string>() : std::string()) +
                "; this vell reads format " + std::to_string(kSessionFormat) + " and older";
        return false;
    }
    h.format = static_cast<int>(format->get<int64_t>());
    auto text_of = [&](const json& obj, const char* key, std::string& out) {
        const auto it = obj.find(key);
        if (it == obj.end() || !it->is_string()) {
            error = std::string("its header has no text \"") + key + "\"";
            return false;
        }
        out = it->get<std::string>();
        return true;
    };
    // nlohmann::json types a parsed integer without a minus sign as unsigned, so -1, 2.0 and "2"
    // are all refused here.
    auto count_of = [&](const json& obj, const char* key, uint64_t& out) {
        const auto it = obj.find(key);
        if (it == obj.end() || !it->is_number_unsigned()) {
            error = std::string("its header has no count \"") + key + "\"";
            return false;
        }
        out = it->get<uint64_t>();
        return true;
    };
    const auto game = doc.find("game");
    const auto data = doc.find("data");
    const auto launch = doc.find("launch");
    if (game == doc.end() || !game->is_object() || data == doc.end() || !data->is_object() || launch == doc.end() ||
        !launch->is_object()) {
        error = "its header lacks \"game\", \"data\" or \"launch\"";
        return false;
    }
    std::string seed;
    uint64_t frames = 0;
    if (!text_of(doc, "vell", h.vellVersion) || !text_of(*game, "name", h.gameName) ||
        !text_of(*game, "path", h.gamePath) || !text_of(*game, "digest", h.gameDigest) ||
        !text_of(doc, "seed", seed) || !count_of(doc, "frames", frames) || !count_of(*data, "files", h.dataFiles) ||
        !count_of(*data, "bytes", h.dataBytes))
        return false;
    // The seed must be used up to its last character: "12x" stops at the x, and a value too large
    // for 64 bits sets `ec`.
    const auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), h.seed);
    if (seed.empty() || ec != std::errc() || end != seed.data() + seed.size()) {
        error = "its header's seed is not a number";
        return false;
    }
    // Keeps the cast below within a 32-bit long; CheckSessionChunk holds frame numbers to the same
    // bound.
    if (frames > 1000000000) {
        error = "its header counts " + std::to_string(frames) + " frames";
        return false;
    }
    h.frames = static_cast<long>(frames);
    for (const auto& [key, value] : launch->items()) {
        if (!value.is_string()) {
            error = "its header's launch setting \"" + key + "\" is not a text";
            return false;
        }
        h.launch[key] = value.get<std::string>();
    }
    return true;
}

std::string WriteHeader(const SessionHeader& h) {
    nlohmann::ordered_json doc;
    doc["format"] = h.format;
    doc["vell"] = h.vellVersion;
    doc["game"] = {{"name", h.gameName}, {"path", h.gamePath}, {"digest", h.gameDigest}};
    // Written as text, since a JSON reader that holds numbers as doubles loses exactness above
    // 2^53.
    doc["seed"] = std::to_string(h.seed);
    // ReadHeader takes only unsigned counts, so a negative one is written as 0.
    doc["frames"] = static_cast<uint64_t>(std::max(0L, h.frames));
    // Set even when there are no settings, because ReadHeader refuses a header without a "launch"
    // object.
    doc["launch"] = nlohmann::ordered_json::object();
    for (const auto& [key, value] : h.launch) doc["launch"][key] = value;
    doc["data"] = {{"files", h.dataFiles}, {"bytes", h.dataBytes}};
    // Texts the game received may hold any bytes: replaced, not refused, in the header.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

bool CheckSessionChunk(std::string_view chunk, long& lastFrame, std::string& error) {
    while (!chunk.empty()) {
        uint64_t tag = 0;
        if (!GetVarint(chunk, tag)) {
            error = "a record is cut off";
            return false;
        }
        if (tag == 0) {
            uint64_t frame = 0;
            // Numbers may skip but not repeat: after frame 5, 8 passes and 5 is refused. As
            // ReadSession starts from 0, a recorded frame 0 is refused too. The upper bound is
            // tested before the cast to long.
            if (!GetVarint(chunk, frame) || frame > 1000000000 || static_cast<long>(frame) <= lastFrame) {
                error = "frame numbers do not rise after frame " + std::to_string(lastFrame);
                return false;
            }
            lastFrame = static_cast<long>(frame);
            continue;
        }
        // SessionReplayer uses the tag as an index into its per-channel queues, so it must stay
        // below kSessionChannels.
        if (tag >= static_cast<uint64_t>(kSessionChannels)) {
            error = "a record of unknown kind " + std::to_string(tag) + " in frame " + std::to_string(lastFrame);
            return false;
        }
        std::string_view body;
        if (!GetBytes(chunk, body)) {
            error = "a record of frame " + std::to_string(lastFrame) + " is cut off";
            return false;
        }
        // SessionReplayer decodes sends without looking at the result, so a bad one has to be
        // caught here. Other channels' bodies are checked only for their length.
        if (tag == static_cast<uint64_t>(SessionChannel::Sent)) {
            SessionSend send;
            if (!SessionSend::Decode(body, send)) {
                error = "a send of frame " + std::to_string(lastFrame) + " does not read";
                return false;
            }
        }
    }
    return true;
}

std::optional<SessionFileData> ReadSession(std::string_view bytes, std::string& error) {
    std::string why;
    auto contents = ReadBundle(bytes, SessionLimits(), why);
    if (!contents) {
        error = "not a readable session file (" + why + ")";
        return std::nullopt;
    }
    if (contents->name != kComment) {
        error = "not a session file (a zip archive without the comment \"vell session\")";
        return std::nullopt;
    }
    SessionFileData out;
    bool header = false;
    for (BundleEntry& e : contents->entries) {
        // A view into `e.path`: the data branch cuts that string, so `path` must not be read after
        // the erase.
        const std::string_view path = e.path;
        if (path == kHeaderEntry) {
            if (header) {
                error = "two headers";
                return std::nullopt;
            }
            header = true;
            if (!ReadHeader(e.bytes, out.header, why)) {
                error = why;
                return std::nullopt;
            }
        } else if (path.substr(0, kDataPrefix.size()) == kDataPrefix) {
            if (!SafeRelative(path.substr(kDataPrefix.size()))) {
                error = "the data entry " + e.path + " would leave the data folder";
                return std::nullopt;
            }
            e.path.erase(0, kDataPrefix.size());
            out.data.push_back(std::move(e));
        } else if (path.substr(0, kChunkPrefix.size()) == kChunkPrefix) {
            // The number of chunks held so far is the next index: with two held, only
            // "frames/000002" passes, so gaps and repeats are refused.
            if (path != ChunkName(out.chunks.size())) {
                error = "the frame chunk " + e.path + " is out of order (expected " + ChunkName(out.chunks.size()) + ")";
                return std::nullopt;
            }
            out.chunks.push_back(std::move(e.bytes));
        } else {
            error = "an entry of unknown kind: " + e.path;
            return std::nullopt;
        }
    }
    if (!header) {
        error = "no header (session.json)";
        return std::nullopt;
    }
    long last = 0;
    for (size_t i = 0; i < out.chunks.size(); ++i) {
        // A leading zero byte is tag 0, a frame's start. The first chunk is exempt because records
        // made before the first frame go there, and an empty chunk passes.
        if (i > 0 && !out.chunks[i].empty() && out.chunks[i].front() != '\0') {
            error = ChunkName(i) + " does not begin with a frame";
            return std::nullopt;
        }
        if (!CheckSessionChunk(out.chunks[i], last, why)) {
            error = ChunkName(i) + ": " + why;
            return std::nullopt;
        }
    }
    // A header may count more frames than the chunks reach, but not fewer.
    if (last > out.header.frames) {
        error = "its chunks go on to frame " + std::to_string(last) + ", past the " +
                std::to_string(out.header.frames) + " frames of its header";
        return std::nullopt;
    }
    // The bytes are held by the session now, not by a bundle.
    contents->held = {};
    return out;
}

std::optional<SessionFileData> ReadSessionFile(const std::filesystem::path& file, std::string& error) {
    std::string why;
    auto bytes = ReadFileCapped(file, SessionLimits().maxFileSize, why);
    if (!bytes) {
        error = why;
        return std::nullopt;
    }
    return ReadSession(*bytes, error);
}

// The header is written as given: its file and byte counts are not worked out from `session.data`,
// so the caller sets them first. Its `frames` must be no lower than the last frame in the chunks,
// or ReadSession refuses the file.
bool WriteSessionFile(const std::filesystem::path& file, const SessionFileData& session, std::string& error) {
    std::vector<BundleEntry> entries;
    entries.reserve(1 + session.data.size() + session.chunks.size());
    entries.push_back({std::string(kHeaderEntry), WriteHeader(session.header)});
    for (const BundleEntry& e : session.data) entries.push_back({std::string(kDataPrefix) + e.path, e.bytes});
    for (size_t i = 0; i < session.chunks.size(); ++i) entries.push_back({ChunkName(i), session.chunks[i]});
    return WriteBundleFile(file, kComment, entries, error);
}

std::optional<std::vector<BundleEntry>> SnapshotFolder(const std::filesystem::path& folder, uint64_t capBytes,
                                                       std::string& error) {
    namespace fs = std::filesystem;
    std::vector<BundleEntry> files;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return files;
    // Sizes are added up first, so a folder over the cap is refused before any file's content is
    // read.
    std::vector<std::pair<fs::path, uint64_t>> found;
    uint64_t total = 0;
    // The error_code forms do not throw; a failed step ends the loop, and the check after it
    // reports the reason.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const uint64_t size = it->file_size(ec);
        if (ec) break;
        total += size;
        found.emplace_back(it->path(), size);
    }
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return std::nullopt;
    }
    if (total > capBytes) {
        // Rounds up, so one byte over 10 MiB is shown as 11 MiB and not as equal to a cap of 10.
        error = "the data folder " + folder.string() + " holds " + std::to_string((total + (1u << 20) - 1) >> 20) +
                " MiB, more than the " + std::to_string(capBytes >> 20) + " MiB a session file keeps of it";
        return std::nullopt;
    }
    // Directory iteration has no set order; sorting by path gives the same folder the same entry
    // order.
    std::sort(found.begin(), found.end());
    for (const auto& [path, size] : found) {
        auto bytes = ReadFileCapped(path, capBytes, error);
        if (!bytes) {
            error = path.string() + ": " + error;
            return std::nullopt;
        }
        files.push_back({path.lexically_relative(folder).generic_string(), std::move(*bytes)});
    }
    return files;
}

}  // namespace engine
