// libFuzzer target for the session file's reader (what `vell replay` reads; engine/SessionFile.h).
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target session_fuzz
//   build/fuzz/fuzz/session_fuzz -max_total_time=20 build/fuzz/corpus-session fuzz/seeds/session
//
// The input is a session file. A file that does not read is refused with a reason (never a crash
// or a read past what it holds); the chunks of one that reads check again as the replay walks them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SessionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto session = engine::ReadSession(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!session && error.empty()) __builtin_trap();
    if (session) {
        // What the reader accepts, the replay walks: every chunk checked again from the start.
        long last = 0;
        for (const std::string& chunk : session->chunks)
            if (!engine::CheckSessionChunk(chunk, last, error)) __builtin_trap();
    }
    return 0;
}
