// Version manifests and revision files: the dictionary of entries and the text formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/Structure.h"
#include "util/FileIO.h"

namespace vell {

// Manifest entries by exact file name, kept in the order they were added. Entries are shared: the same
// entry may sit in several dictionaries and in the download list at once. An entry is filed under the
// fileName it had when added, so that name must not change while a dictionary holds the entry.
class ManifestDic {
public:
    using Entry = std::shared_ptr<Structure::StreamingNMS>;
    using const_iterator = std::vector<Entry>::const_iterator;

    // The entry named `fileName`, or null.
    Entry Find(std::string_view fileName) const;
    bool Contains(std::string_view fileName) const;
    // Adds `entry` under its fileName. False (and nothing changes) when the entry is null or the name is
    // already present: the first entry of a name stays.
    bool Add(Entry entry);
    // Empties the dictionary and gives back its memory.
    void Clear();
    void Reserve(size_t count);

    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    // Open addressing over positions in entries_: a manifest of many thousand names is read at start-up,
    // and a node-based map would spend most of that time allocating nodes and copying keys.
    struct Slot {
        uint32_t tag = 0;     // high half of the name's hash, to skip most string compares
        uint32_t index1 = 0;  // position in entries_ plus one; 0 = free
    };
    size_t SlotOf(std::string_view fileName, uint64_t hash) const;
    void Rehash(size_t slotCount);

    std::vector<Entry> entries_;
    std::vector<uint64_t> hashes_;  // hash of each entry's name, so growing never rereads the names
    std::vector<Slot> slots_;       // power-of-two size, at most half full
};

// The largest revision and manifest texts read, from a file or a server: a revision needs a few
// digits, a manifest of a million files fits in 64 MiB.
inline constexpr size_t kMaxRevisionBytes = 64;
inline constexpr size_t kMaxManifestBytes = size_t(64) << 20;

// Revision texts: a signed 32-bit decimal, white space (space, tab, CR, LF, VT, FF) around it and one
// leading sign allowed. Anything else, or a number out of range, reads as 0.
int32_t ParseRevision(std::string_view text);
// Decimal digits with "-" when negative; no line end.
std::string RevisionText(int32_t revision);
// Nothing when the file cannot be read (or is larger than kMaxRevisionBytes); its parsed number otherwise.
std::optional<int32_t> ReadRevisionFile(const std::filesystem::path& path);

// Adds the entries of a manifest text to `dic`: one JSON object per LF-separated line. Lines that are
// empty, not an object, without "fileName" (or with a null, array or object there), or whose name `dic`
// already holds are skipped silently. Members are read as text (a number and a string of the same
// digits read alike); "fileSize" is then read as a signed 64-bit decimal and is 0 when that text is not
// one (for example 12.0 or "12kB"). A missing member leaves the empty text or 0.
void ReadManifestText(std::string_view text, ManifestDic& dic);
ManifestDic ParseManifest(std::string_view text);
// False when the file cannot be read (or is larger than kMaxManifestBytes); `dic` is then unchanged.
bool ReadManifestFile(const std::filesystem::path& path, ManifestDic& dic);

// One entry's manifest line without line end: {"fileName":"<name>", "md5":"<md5>", "fileSize":<size>}.
// Values go in as they are, unescaped, so a name or digest holding '"', '\' or a control character
// gives a line that does not read back (see IsWritableManifestName).
std::string ManifestLine(const Structure::StreamingNMS& entry);
// Every entry's line followed by LF, in dictionary order; empty for an empty dictionary.
std::string ManifestText(const ManifestDic& dic);

// A manifest file name that may be joined under a content folder: not empty and IsSafeRelativePath.
bool IsSafeManifestName(std::string_view fileName);
// A safe name whose manifest line reads back: no '"' and no control character.
bool IsWritableManifestName(std::string_view fileName);

namespace manifest_detail {

// What one manifest line holds.
struct LineFields {
    std::string fileName;
    std::string md5;
    int64_t fileSize = 0;
};

enum class LineResult {
    kEntry,   // `out` holds the line's fields
    kSkip,    // the line gives no entry
    kUnsure,  // only the fast reader: the line needs the full JSON reader
};

// The full reader: nlohmann::json and the member-as-text rule.
LineResult ReadLineJson(std::string_view line, LineFields& out);
// A reader for flat objects whose keys and values are plain strings and integers, giving the same
// answer as ReadLineJson wherever it does not say kUnsure.
LineResult ReadLineFast(std::string_view line, LineFields& out);

}  // namespace manifest_detail

}  // namespace vell
