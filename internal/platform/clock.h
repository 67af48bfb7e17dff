#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace platform {

// A point in time with nanosecond precision and the zone offset it is shown in. Its range
// reaches back to year 1, so the zero value ("0001-01-01T00:00:00Z") is representable.
struct Time {
  std::int64_t unixSeconds = kZeroUnix;  // seconds since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;                // 0..999,999,999
  std::int32_t offsetSeconds = 0;        // east of UTC

  static constexpr std::int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

  // The current time in the local zone.
  static Time now();
  // The instant given in nanoseconds since the epoch, shown in the local zone.
  static Time fromUnixNanos(std::int64_t ns);

  bool isZero() const { return unixSeconds == kZeroUnix && nanos == 0; }
  // Nanoseconds since the epoch (saturating outside the int64 range).
  std::int64_t unixNanos() const;
  // This instant plus `d`, shown in the local zone.
  Time add(std::chrono::nanoseconds d) const;
  // Instants compare regardless of their offsets.
  friend bool operator==(const Time& a, const Time& b) {
    return a.unixSeconds == b.unixSeconds && a.nanos == b.nanos;
  }
  friend auto operator<=>(const Time& a, const Time& b) {
    if (a.unixSeconds != b.unixSeconds) return a.unixSeconds <=> b.unixSeconds;
    return a.nanos <=> b.nanos;
  }
};

// RFC 3339 with up to nine fractional digits (trailing zeros dropped, none when zero),
// "Z" for a zero offset, else ±hh:mm.
std::string formatRFC3339(const Time& t);
// RFC 3339 without fraction.
std::string formatRFC3339Seconds(const Time& t);
// Reads RFC 3339 text (fraction optional, "Z" or ±hh:mm).
Result<Time> parseRFC3339(std::string_view text);

// "YYYY/MM/DD hh:mm:ss" of `t` in its own offset.
std::string formatLogStamp(const Time& t);
// "YYYYMMDDhhmmss" of `t` in its own offset.
std::string formatCompactStamp(const Time& t);

// The shortest decimal text of a duration with its unit: 850ns, 12.5µs, 3.04ms, 1m2.5s, 0s.
std::string formatDuration(std::chrono::nanoseconds d);

// A duration of `ms` milliseconds (a setting), held within ±2^62 ns (about 146 years) so that
// adding it to any current time point cannot overflow.
std::chrono::nanoseconds durationFromMillis(std::int64_t ms);

// Civil date of a day count since 1970-01-01.
struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};
CivilDate civilFromDays(std::int64_t days);
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

// Offset of the local zone at the given instant, in seconds east of UTC.
std::int32_t localOffsetAt(std::int64_t unixSeconds);

}  // namespace platform
