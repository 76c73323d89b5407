#pragma once

#include <string_view>

namespace engine {

// True when `name` can be joined under a base folder without leaving it: not absolute, no ".."
// segment, no backslash, no NUL, no drive prefix such as "C:". The empty name names the base itself
// and counts as safe; callers that need a file name check for it.
bool IsSafeRelativePath(std::string_view name);

}  // namespace engine
