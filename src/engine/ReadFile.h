#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// The whole file, or none with `error` set ("cannot open: ...", "larger than N bytes"). Files
// named by downloaded content are read through this, so a huge one is refused before it is read.
// Safe from any thread.
std::optional<std::string> ReadFileCapped(const std::filesystem::path& file, uint64_t maxBytes, std::string& error);

}  // namespace engine
