// Whole-file helpers shared across the shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The same replace for several files at once, for less: every temporary file is written before
// the first flush, so one commit of the file system takes them all, and each folder is flushed once
// after all the renames. One result per file, in order; a file that fails leaves the others alone.
struct FileBytes {
    std::filesystem::path path;
    std::string_view bytes;
};
[[nodiscard]] std::vector<WriteResult> WriteFilesAtomic(const std::vector<FileBytes>& files);

// The same replace in its steps, for a caller that replaces many files and flushes them in rounds
// (one flush of storage then commits most of a round's files, where one flush per file costs a
// journal commit each): Write, Flush, MoveIntoPlace, then FlushFolder of the target's folder. A
// step that fails removes the temporary file, so the target keeps its old content; a failed
// FlushFolder leaves the new content in place, not yet lasting across a power loss. The object
// holds no open file between steps, so steps may run on different threads.
class StagedFile {
public:
    enum class TempName {
        kUnique,  // target + ".tmp.<pid>.<count>.<time>...", created exclusively: writers never share one
        kFixed,   // target + ".tmp", truncating whatever an interrupted run left there
    };
    enum class WriteMode {
        kFlushed,     // the bytes are on storage when Write returns; Flush is not needed
        kFlushLater,  // the write-out is only started; Flush must follow before MoveIntoPlace
    };

    StagedFile(std::filesystem::path target, TempName name);

    const std::filesystem::path& Target() const { return target_; }
    // The temporary file; empty until Write has created it.
    const std::filesystem::path& Temporary() const { return temp_; }

    // Creates the temporary file beside the target and writes `bytes` to it. The target's folder
    // must exist.
    [[nodiscard]] WriteResult Write(std::string_view bytes, WriteMode mode);
    // Flushes the temporary file's bytes to storage.
    [[nodiscard]] WriteResult Flush();
    // Renames the temporary file over the target in one step.
    [[nodiscard]] WriteResult MoveIntoPlace();

private:
    WriteResult Fail(std::string error);

    std::filesystem::path target_;
    TempName name_;
    std::filesystem::path temp_;
};

// Flushes a folder's entries, such as renames into it, to storage.
[[nodiscard]] WriteResult FlushFolder(const std::filesystem::path& dir);

// Path checks live with the engine's folders; the shell uses the same one.
using engine::IsSafeRelativePath;

}  // namespace vell
