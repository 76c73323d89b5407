#pragma once

// The content build shared by `vell pack` and `vell pack-lua`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vell::app {

struct PackOptions {
    std::string src;       // source tree holding Lua/ and Res/
    int32_t revision = 0;  // every revision file unless one of the three below is given
    std::optional<int32_t> srcRevision, resRevision, appRevision;
    std::string packaged;  // packaged copy (APP/StreamingAssets), may be empty
    std::string server;    // server copy, may be empty
    std::string previous;  // an earlier server copy to compare with, may be empty
    std::string publishList;  // where to write the paths in publishing order, may be empty
    bool encrypt = false;
    bool withTests = false;  // keep the game's tests (Lua/tests/), which are no content
    bool progress = false;  // force the progress bar (else shown on a terminal for long runs)
    bool quiet = false;
};

// Writes the copies; returns the exit code (kFailed on a failed read or write, kBadUsage on bad input).
int Pack(const PackOptions& options);

}  // namespace vell::app
