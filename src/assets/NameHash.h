#pragma once

#include <cstdint>
#include <string_view>

namespace vell {

// The key of a bundle name: two 33-multiply hashes over the name's UTF-16 code units (even and
// odd positions), combined; 32-bit wrapping, read as signed; the walk stops at a unit of 0.
// Malformed UTF-8 reads as U+FFFD.
// "" -> 371857150, "abc" -> 1099313834.
int32_t NameHash(std::string_view utf8);

}  // namespace vell
