/*
 * Converts between instants, calendar dates and their text forms. A Time holds seconds since the
 * epoch, nanoseconds within the second and the UTC offset to show it at; the offset does not move
 * the instant. Formatting shifts by the offset and splits the result into date and time of day,
 * and parsing goes the opposite way. Splits round towards minus infinity, which keeps nanoseconds
 * and time of day non-negative before 1970. Durations are formatted separately from a plain
 * nanosecond count.
 */
#include "internal/platform/clock.h"

#include <charconv>
#include <ctime>
#include <limits>

namespace platform {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// C++ division truncates towards zero, so the quotient is lowered when the signs differ and a
// remainder is left: -1 / 86400 gives 0, corrected to -1, the day before the epoch. b must not be
// zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The width counts digits only, so -5 at width 4 becomes "-0005". A longer number is written in
// full, not cut.
void appendPadded(std::string& out, std::int64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
  if (v < 0) out += '-';
  for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out += '0';
  out.append(buf, r.ptr);
}

struct Civil {
  CivilDate date;
  int hour, minute, second;
};

Civil civil(const Time& t) {
  // The offset is added before the split so that the date rolls over too: 23:30 UTC at +01:00 is
  // 00:30 of the next day.
  std::int64_t local = t.unixSeconds + t.offsetSeconds;
  std::int64_t days = floorDiv(local, kSecondsPerDay);
  std::int64_t secs = local - days * kSecondsPerDay;
  return {civilFromDays(days), static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
          static_cast<int>(secs % 60)};
}

std::string formatBase(const Time& t, bool fraction) {
  Civil c = civil(t);
  std::string out;
  out.reserve(36);
  appendPadded(out, c.date.year, 4);
  out += '-';
  appendPadded(out, c.date.month, 2);
  out += '-';
  appendPadded(out, c.date.day, 2);
  out += 'T';
  appendPadded(out, c.hour, 2);
  out += ':';
  appendPadded(out, c.minute, 2);
  out += ':';
  appendPadded(out, c.second, 2);
  if (fraction && t.nanos != 0) {
    std::string digits;
    // Padding to nine digits keeps the leading zeros that give the fraction its value: 50000000
    // becomes "050000000" and, trimmed, ".05".
    appendPadded(digits, t.nanos, 9);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  if (t.offsetSeconds == 0) {
    out += 'Z';
  } else {
    std::int32_t off = t.offsetSeconds;
    out += off < 0 ? '-' : '+';
    // The sign is already written, so the parts are taken from a positive number: -12600 gives
    // "-03:30".
    if (off < 0) off = -off;
    appendPadded(out, off / 3600, 2);
    out += ':';
    appendPadded(out, off / 60 % 60, 2);
  }
  return out;
}

// Writes out only on success, and returns false rather than reading past the end.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

// Counts in years that begin on 1 March, so that a leap day is the last day of its year, and in
// cycles of 400 years or 146097 days. Day 0 becomes 719468: era 4, year 369 of the era and day 306
// of that year, which is 1 January 1970.
CivilDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The corrections remove the leap days before the division, so the last day of a leap year stays
  // in its own year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp is 0 for March and 10 for January, so January and February belong to the next calendar
  // year.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {m <= 2 ? y + 1 : y, m, d};
}

// The inverse of civilFromDays, with the same March-based year. Month and day are not checked
// here, so the caller must do it, as parseRFC3339 does.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The offset is looked up for the given instant, since daylight saving changes it over the year. A
// failed conversion yields 0, which is UTC.
std::int32_t localOffsetAt(std::int64_t unixSeconds) {
  std::time_t tt = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

Time Time::now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return fromUnixNanos(ns);
}

Time Time::fromUnixNanos(std::int64_t ns) {
  Time t;
  // Rounding down keeps nanos within 0 to 999999999: -1 ns becomes second -1 with nanos 999999999.
  t.unixSeconds = floorDiv(ns, 1'000'000'000);
  t.nanos = static_cast<std::int32_t>(ns - t.unixSeconds * 1'000'000'000);
  t.offsetSeconds = localOffsetAt(t.unixSeconds);
  return t;
}

std::int64_t Time::unixNanos() const {
  // Leaves a second of headroom so that the product plus nanos cannot overflow; instants beyond it
  // saturate at the ends of the range.
  constexpr std::int64_t kMaxSec = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (unixSeconds > kMaxSec) return std::numeric_limits<std::int64_t>::max();
  if (unixSeconds < -kMaxSec) return std::numeric_limits<std::int64_t>::min();
  return unixSeconds * 1'000'000'000 + nanos;
}

Time Time::add(std::chrono::nanoseconds d) const {
  std::int64_t total = d.count();
  std::int64_t secs = floorDiv(total, 1'000'000'000);
  // Both parts are below one second, so at most one second is carried: 0.7 s plus 0.5 s gives a
  // carry of 1 and 0.2 s left.
  std::int64_t rest = total - secs * 1'000'000'000 + nanos;
  Time t;
  t.unixSeconds = unixSeconds + secs + rest / 1'000'000'000;
  t.nanos = static_cast<std::int32_t>(rest % 1'000'000'000);
  // The result takes the local offset at the new instant, not the offset this Time had.
  t.offsetSeconds = localOffsetAt(t.unixSeconds);
  return t;
}

std::string formatRFC3339(const Time& t) {
  return formatBase(t, true);
}
std::string formatRFC3339Seconds(const Time& t) {
  return formatBase(t, false);
}

Result<Time> parseRFC3339(std::string_view s) {
  auto bad = [&] { return fail("parsing time \"" + std::string(s) + "\": not RFC 3339"); };
  int year, month, day, hour, minute, second;
  // The length test comes first because it guards the direct indexing that follows; 20 characters
  // is the shortest form, "2024-01-02T03:04:05Z".
  if (s.size() < 20 || !digitsAt(s, 0, 4, year) || s[4] != '-' || !digitsAt(s, 5, 2, month) ||
      s[7] != '-' || !digitsAt(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digitsAt(s, 11, 2, hour) || s[13] != ':' || !digitsAt(s, 14, 2, minute) || s[16] != ':' ||
      !digitsAt(s, 17, 2, second))
    return bad();
  // February is listed with 29 days, and the leap test below rejects that day in common years. The
  // month is checked before it is used as an index.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
    return bad();
  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Each digit weighs a tenth of the one before: ".05" adds 0 and then 5 * 10000000. After the
      // ninth digit the scale is 0, so further digits are accepted but ignored.
      if (scale > 0) nanos += static_cast<std::int32_t>((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  std::int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
    offset = 0;
  } else if (pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
    int oh, om;
    if (!digitsAt(s, pos + 1, 2, oh) || !digitsAt(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return bad();
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
  } else {
    return bad();
  }
  Time t;
  // The text gives local time, so the offset is subtracted to reach UTC: 00:30 at +01:00 is 23:30
  // of the day before.
  t.unixSeconds = daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 +
                  second - offset;
  t.nanos = nanos;
  t.offsetSeconds = offset;
  return t;
}

std::string formatLogStamp(const Time& t) {
  Civil c = civil(t);
  std::string out;
  appendPadded(out, c.date.year, 4);
  out += '/';
  appendPadded(out, c.date.month, 2);
  out += '/';
  appendPadded(out, c.date.day, 2);
  out += ' ';
  appendPadded(out, c.hour, 2);
  out += ':';
  appendPadded(out, c.minute, 2);
  out += ':';
  appendPadded(out, c.second, 2);
  return out;
}

// Fixed-width parts from year to second make stamps of the same offset sort as text in time order,
// for four-digit years.
std::string formatCompactStamp(const Time& t) {
  Civil c = civil(t);
  std::string out;
  appendPadded(out, c.date.year, 4);
  appendPadded(out, c.date.month, 2);
  appendPadded(out, c.date.day, 2);
  appendPadded(out, c.hour, 2);
  appendPadded(out, c.minute, 2);
  appendPadded(out, c.second, 2);
  return out;
}

namespace {

// Writes v / 10^prec with the fraction's trailing zeros dropped; returns v / 10^prec.
std::uint64_t appendFraction(std::string& out, std::uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  // Digits come off the right end, and print turns on at the first one that is not zero: 1050000
  // with prec 6 appends ".05" and returns 1. With prec 0 nothing is appended.
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out += "." + digits;
  return v;
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  // Adding 1 before negating avoids overflow, as the lowest 64-bit value has no positive
  // counterpart.
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  std::string body;
  // Below one second a single unit is used: 1500 ns gives "1.5µs".
  if (u < 1'000'000'000) {
    const char* unit;
    int prec;
    if (u < 1'000) {
      unit = "ns";
      prec = 0;
    } else if (u < 1'000'000) {
      unit = "\u00b5s";
      prec = 3;
    } else {
      unit = "ms";
      prec = 6;
    }
    std::string frac;
    std::uint64_t whole = appendFraction(frac, u, prec);
    body = std::to_string(whole) + frac + unit;
  } else {
    std::string frac;
    std::uint64_t secs = appendFraction(frac, u, 9);
    body = std::to_string(secs % 60) + frac + "s";
    std::uint64_t mins = secs / 60;
    if (mins > 0) {
      // Larger units are put in front, and zero parts after them stay: 3600 seconds gives
      // "1h0m0s".
      body = std::to_string(mins % 60) + "m" + body;
      std::uint64_t hours = mins / 60;
      if (hours > 0) body = std::to_string(hours) + "h" + body;
    }
  }
  return neg ? "-" + body : body;
}

// Clamps to 2^62 ns either way, about 146 years, because a larger count of milliseconds could
// overflow when converted to nanoseconds.
std::chrono::nanoseconds durationFromMillis(std::int64_t ms) {
  constexpr std::int64_t kLimitNanos = std::int64_t{1} << 62;
  constexpr std::int64_t kLimitMillis = kLimitNanos / 1'000'000;
  if (ms > kLimitMillis) return std::chrono::nanoseconds(kLimitNanos);
  if (ms < -kLimitMillis) return std::chrono::nanoseconds(-kLimitNanos);
  return std::chrono::milliseconds(ms);
}

}  // namespace platform
