/*
 * Checks that turning milliseconds into a nanosecond duration clamps at plus or minus 2^62 instead
 * of overflowing.
 */
#include <gtest/gtest.h>

#include <limits>

#include "internal/platform/clock.h"

namespace {

TEST(DurationFromMillis, SaturatesFarOutOfRange) {
  // About 146 years in nanoseconds. 4611686018427 ms is the last value converted exactly; one more
  // gives the limit itself.
  constexpr std::int64_t kLimit = std::int64_t{1} << 62;
  struct Case {
    std::int64_t ms;
    std::int64_t wantNanos;
  } cases[] = {
      {0, 0},
      {1, 1'000'000},
      {-15000, -15'000'000'000},
      {120000, 120'000'000'000},
      {kLimit / 1'000'000, kLimit / 1'000'000 * 1'000'000},
      {kLimit / 1'000'000 + 1, kLimit},
      {std::numeric_limits<std::int64_t>::max(), kLimit},
      {std::numeric_limits<std::int64_t>::min(), -kLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(platform::durationFromMillis(c.ms).count(), c.wantNanos);
  }
  // The longest duration still fits on top of the current time.
  auto later = platform::Time::now().add(platform::durationFromMillis(kLimit));
  EXPECT_GT(later, platform::Time::now());
}

}  // namespace
