#pragma once

// The asset bundle file: a zip archive whose entries are the bundle's assets, each named by its
// path inside the bundle ("hit.wav", "icons/sword.png"); the archive comment holds the bundle's
// name. A bundle is read whole into memory and its entries are inflated there, never extracted
// to disk. The archive comes from downloaded content, so what it may hold is capped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MemoryBudget.h"

namespace engine {

// The inflated bytes of every bundle held in memory, from the moment its entries are inflated
// until the bundle is unloaded or dropped: four archives that each pass the caps below must not
// take four times their sum. A read past what is left fails like a damaged archive.
constexpr uint64_t kDefaultBundleMemory = uint64_t{512} << 20;
MemoryBudget& BundleMemory();

struct BundleLimits {
    uint64_t maxFileSize = uint64_t{1} << 30;      // the archive itself
    uint64_t maxEntries = 10000;
    uint64_t maxEntrySize = uint64_t{256} << 20;   // one entry, inflated
    uint64_t maxTotalSize = uint64_t{1} << 30;     // every entry together, inflated
    // Inflated : stored size of one entry. Small entries may compress well (a text of spaces);
    // only entries above `ratioFloor` bytes are held to it.
    uint64_t maxRatio = 100;
    uint64_t ratioFloor = uint64_t{1} << 20;
};

struct BundleEntry {
    std::string path;   // as stored, '/' between folders
    std::string bytes;  // inflated
};

struct BundleContents {
    std::string name;  // the archive comment; empty when the archive has none
    std::vector<BundleEntry> entries;
    MemoryBudget::Share held;  // the entries' share of BundleMemory()
};

// Safe from any thread. On failure returns none and sets `error` to the reason (no file name).
std::optional<BundleContents> ReadBundle(std::string_view archive, const BundleLimits& limits, std::string& error);
std::optional<BundleContents> ReadBundleFile(const std::filesystem::path& file, const BundleLimits& limits,
                                             std::string& error);

// Writes a bundle file: entries in the order given, stored when their kind is already compressed
// (images, compressed sounds) and deflated otherwise, every time stamp fixed so that the same
// input gives the same bytes (downloads compare digests). Replaces `file` as a whole.
bool WriteBundleFile(const std::filesystem::path& file, std::string_view name,
                     const std::vector<BundleEntry>& entries, std::string& error);

}  // namespace engine
