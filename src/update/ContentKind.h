// The two kinds of hot-updatable content, scripts and resources, and the files that describe each
// kind in every copy (packaged, local, server).
#pragma once

#include <cstdint>

#include "core/AppMgr.h"
#include "update/Structure.h"

namespace vell {

struct ContentKind {
    const char* name;          // "Src", as field names and log texts call the kind
    const char* label;         // "scripts", as messages to people call it
    const char* folder;        // "Lua": the kind's files lie under folder + "/" in every copy
    uint8_t ftype;             // Structure::StreamingNMS::FileType of the kind's queued entries
    const char* manifestName;  // file name of the kind's manifest
    const char* revisionName;  // file name of the kind's revision
};

inline constexpr ContentKind kScriptContent{.name = "Src",
                                            .label = "scripts",
                                            .folder = "Lua",
                                            .ftype = Structure::StreamingNMS::kScriptFile,
                                            .manifestName = AppMgr::SrcVersionsStreaming,
                                            .revisionName = AppMgr::SrcRevision};
inline constexpr ContentKind kResourceContent{.name = "Res",
                                              .label = "resources",
                                              .folder = "Res",
                                              .ftype = Structure::StreamingNMS::kResourceFile,
                                              .manifestName = AppMgr::ResVersionsStreaming,
                                              .revisionName = AppMgr::ResRevision};

}  // namespace vell
