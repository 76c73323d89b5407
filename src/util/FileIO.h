// Whole-file helpers shared across the shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Paths.h"

namespace vell {

// The whole content of a regular file of at most `maxBytes`, or nothing when it cannot be
// opened or read: missing, no access, a folder, a pipe or device (never waited on), or larger.
// `why`, when given, receives the reason; it stays empty when the file does not exist.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, size_t maxBytes = SIZE_MAX,
                                         std::string* why = nullptr);

struct WriteResult {
    bool ok = false;
    std::string error;  // what failed and the system's reason; empty on success

    explicit operator bool() const { return ok; }
};

// Replaces `path` with `bytes` so that a reader sees either the old file or the new one, never a
// part: writes a uniquely named temporary file beside the target, flushes it to storage, renames it
// over the target and flushes the folder. On any failure the temporary file is removed and the old
// file, if any, is left as it was. A symbolic link at `path` is replaced, not followed.
[[nodiscard]] WriteResult WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Path checks live with the engine's folders; the shell uses the same one.
using engine::IsSafeRelativePath;

}  // namespace vell
