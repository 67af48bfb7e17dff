/*
 * Turns text, version strings and points in time into the fixed-width bytes that block builders
 * append one after another; a field of the wrong width would shift all that follow it. Text goes
 * through appendGbk, with the raw bytes as fallback. Both release-date functions split the time
 * with localTime, which keeps the block's date and its log text in step.
 */
#include "internal/service/compile/field_encoding.h"

#include <charconv>

#include "internal/service/compile/gbk.h"

namespace compile {

namespace {

struct LocalTime {
  std::int64_t year;
  int month, day, hour, minute, second;
};

LocalTime localTime(const platform::Time& t) {
  std::int64_t local = t.unixSeconds + t.offsetSeconds;
  std::int64_t days = local / 86400;
  std::int64_t secs = local % 86400;
  // Division rounds toward zero, so times before 1970 must borrow a day: local second -1 gives day
  // 0 and -1 seconds, corrected to day -1 and 86399, which is 23:59:59 on 1969-12-31.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  platform::CivilDate date = platform::civilFromDays(days);
  return {date.year,
          date.month,
          date.day,
          static_cast<int>(secs / 3600),
          static_cast<int>(secs / 60 % 60),
          static_cast<int>(secs % 60)};
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The low 8 bits of the integer at the start of `part`. Arithmetic wraps modulo 2^64, which
// keeps the low bits of any longer number exact.
std::uint8_t versionPartByte(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && isSpace(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  std::uint64_t value = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
    value = value * 10 + static_cast<std::uint64_t>(part[i] - '0');
  // Unsigned negation wraps, so "-1" gives 255; without a sign, "300" gives 44.
  if (negative) value = 0 - value;
  return static_cast<std::uint8_t>(value);
}

// `width` is a minimum, so longer numbers stay whole. The buffer holds any 64-bit integer, which
// is why the to_chars error code is not checked.
void appendPadded(std::string& out, std::int64_t value, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  for (auto n = r.ptr - buf; n < width; ++n) out += '0';
  out.append(buf, r.ptr);
}

}  // namespace

void appendZeros(std::string& out, std::size_t count) {
  out.append(count, '\0');
}

void appendGbkFixed(std::string& out, std::string_view text, std::size_t width) {
  const std::size_t start = out.size();
  // On failure appendGbk cuts `out` back to `start`, so the raw text never follows a partial
  // conversion.
  if (!appendGbk(out, text)) out.append(text);
  const std::size_t written = out.size() - start;
  if (written > width)
    out.resize(start + width);
  else
    appendZeros(out, width - written);
}

std::string gbkFixed(std::string_view text, std::size_t width) {
  std::string out;
  out.reserve(width);
  appendGbkFixed(out, text, width);
  return out;
}

std::string toolVersionBytes(std::string_view version) {
  std::string out(4, '\0');
  std::size_t start = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    std::size_t dot = version.find('.', start);
    // After the last dot the count is still huge and substr clamps it to the rest: "1.2" gives 01
    // 02 00 00.
    out[part] = static_cast<char>(versionPartByte(version.substr(start, dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::string releaseDateBytes(const platform::Time& t) {
  LocalTime lt = localTime(t);
  std::string out;
  out.reserve(7);
  // High byte first, unlike appendLE: 2024 gives 07 E8.
  out += static_cast<char>((lt.year >> 8) & 0xFF);
  out += static_cast<char>(lt.year & 0xFF);
  out += static_cast<char>(lt.month);
  out += static_cast<char>(lt.day);
  out += static_cast<char>(lt.hour);
  out += static_cast<char>(lt.minute);
  out += static_cast<char>(lt.second);
  return out;
}

std::string releaseDateText(const platform::Time& t) {
  LocalTime lt = localTime(t);
  std::string out;
  out.reserve(19);
  appendPadded(out, lt.year, 4);
  out += '-';
  appendPadded(out, lt.month, 2);
  out += '-';
  appendPadded(out, lt.day, 2);
  out += ' ';
  appendPadded(out, lt.hour, 2);
  out += ':';
  appendPadded(out, lt.minute, 2);
  out += ':';
  appendPadded(out, lt.second, 2);
  return out;
}

}  // namespace compile
