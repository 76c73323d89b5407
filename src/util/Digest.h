// Digests of byte strings.
#pragma once

#include <string>
#include <string_view>

namespace vell {

// MD5 of `bytes` as 32 lower-case hexadecimal digits. std::runtime_error when the digest fails.
std::string Md5Hex(std::string_view bytes);

}  // namespace vell
