#pragma once

#include <cstddef>

namespace vell::test {

// The test binary replaces the global operator new to remember the largest request since the
// last reset, so a test can show that a hostile length never reached the allocator.
void ResetLargestAllocation();
std::size_t LargestAllocation();

}  // namespace vell::test
