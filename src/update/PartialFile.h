#pragma once

// A large download kept beside its target while it arrives ("<target>.<md5>.part"), so that a
// transfer cut off by a lost link or a killed process is resumed by the next pass instead of
// fetched again. The digest in the name ties the bytes to one manifest entry: a partial file of
// another release is removed, never extended. The whole file is still checked against the
// manifest before it replaces anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vell {

class PartialFile {
public:
    PartialFile() = default;
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    static std::string PathFor(const std::string& target, const std::string& md5);

    // Opens (or starts) the partial file of `target` for the entry `md5` of `size` bytes and
    // removes those of other digests. False, with the reason, when it cannot be kept.
    bool Open(const std::string& target, const std::string& md5, uint64_t size, std::string& why);
    // The bytes already held: where a resumed request starts.
    uint64_t Held() const { return held_; }
    // Writes a chunk at its place in the file; a response that starts again at 0 drops the rest.
    bool Write(uint64_t offset, const uint8_t* data, size_t n);
    // The whole file once `size` bytes are held, else nothing (the partial stays for next time).
    std::optional<std::vector<uint8_t>> Take();
    // Closes and deletes the partial file (after it was put in place, or found wrong).
    void Remove();

private:
    void Close();

    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t held_ = 0;
};

}  // namespace vell
