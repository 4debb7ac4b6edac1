// Sizes a test needs only roughly (how many random keys, records or rounds
// make it likely to meet a fault), as opposed to sizes it is about (more
// than a block, past 32 bits): divided by KROVNEST_TEST_SHRINK, which the
// cross presets set, since their tests run under emulation many times
// slower.
#pragma once

#include <algorithm>

namespace testing_support {

#ifndef KROVNEST_TEST_SHRINK
#define KROVNEST_TEST_SHRINK 1
#endif

constexpr long Scaled(long n, long least = 1) {
  return std::max(least, n / static_cast<long>(KROVNEST_TEST_SHRINK));
}

}  // namespace testing_support
