#pragma once

// The session file that `vell run --record` writes and `vell replay` reads: a zip archive (its
// comment "vell session") holding, in this order,
//
//   session.json      the header: {"format":1,"vell":"0.4.0","game":{...},"seed":"<decimal>",
//                     "frames":N,"launch":{...},"data":{"files":N,"bytes":N}}; "game" names the
//                     game (its folder and the digest of its packaged scripts and definitions),
//                     "launch" how it was started;
//   data/<path>       the writable data folder as it was at start, file by file;
//   frames/<n>        the frame chunks, n from 000000: records, each a varint tag then its body.
//                     Tag 0 starts a frame (a varint: its number, rising); another tag is a
//                     channel (engine/Session.h) followed by a varint length and that many bytes,
//                     a value or an arrival batch read in the frame begun last (frame 0: before
//                     the first frame). A chunk begins with a frame's start, except the first.
//
// A file of a newer format, or one that does not read as this, is refused with the reason; the
// reader never trusts a size it has not checked.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/BundleFile.h"

namespace engine {

constexpr int kSessionFormat = 1;

struct SessionHeader {
    int format = kSessionFormat;
    std::string vellVersion;
    std::string gameName;    // the application's identifier
    std::string gamePath;    // its folder, absolute
    std::string gameDigest;  // of its packaged scripts and definitions
    uint64_t seed = 0;
    long frames = 0;  // frames recorded
    std::map<std::string, std::string> launch;
    uint64_t dataFiles = 0;
    uint64_t dataBytes = 0;
};

struct SessionFileData {
    SessionHeader header;
    std::vector<BundleEntry> data;    // path relative to the data folder
    std::vector<std::string> chunks;  // frame chunks, in order
};

// Checks a chunk's records; false with the reason. `lastFrame` is the frame begun last before
// the chunk, and the last one begun in it when this returns.
bool CheckSessionChunk(std::string_view chunk, long& lastFrame, std::string& error);

// Reads a session file held in memory: the header, the snapshot and every chunk checked.
std::optional<SessionFileData> ReadSession(std::string_view bytes, std::string& error);
std::optional<SessionFileData> ReadSessionFile(const std::filesystem::path& file, std::string& error);

// Writes the file whole (beside it first, then renamed into place).
bool WriteSessionFile(const std::filesystem::path& file, const SessionFileData& session, std::string& error);

// The writable folder's files for a snapshot, at most `capBytes` in all; none, with the reason,
// when it holds more. A missing folder is an empty one.
std::optional<std::vector<BundleEntry>> SnapshotFolder(const std::filesystem::path& folder, uint64_t capBytes,
                                                       std::string& error);

}  // namespace engine
