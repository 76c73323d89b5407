#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding). Encoding never wraps lines; decoding is
// strict about the alphabet and the padding but skips CR, LF, space and tab, which mail and
// log tools insert.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vell::base64 {

std::string Encode(std::span<const uint8_t> bytes);
std::string Encode(std::string_view bytes);

// None when the text is not Base64 (a character outside the alphabet, a length that is not
// a whole number of quads, padding anywhere but at the end).
std::optional<std::vector<uint8_t>> Decode(std::string_view text);

}  // namespace vell::base64
