#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace platform {

// Writes one line to standard error: the local "YYYY/MM/DD hh:mm:ss", a blank, the message
// and a line feed. A line feed ending the message is that line feed; every other control
// character in it is escaped (appendLogText), so whatever the message carries, a request
// path or an error text, it stays on its own one line. Lines from concurrent threads never
// mix. In the JSON format (setLogFormat) the line is a record of level info instead.
void logLine(std::string_view message);

enum class LogLevel { info, warn, error };

// How lines are written: the text line above, or one JSON object per line:
// {"time":RFC 3339 local time,"level":"info"|"warn"|"error","message":...,<fields>...}.
enum class LogFormat { text, json };
// Chooses the format for the whole process; call at start, before other threads log.
void setLogFormat(LogFormat format);

// A named value that a JSON line carries after the message; the text line leaves fields out
// (its message says what they say).
struct LogField {
  std::string_view name;
  std::variant<std::string_view, std::int64_t, double> value;
};

// Writes one line of `level` with `fields`, in the process's format.
void logRecord(LogLevel level, std::string_view message, std::span<const LogField> fields = {});
inline void logWarning(std::string_view message) {
  logRecord(LogLevel::warn, message);
}
inline void logError(std::string_view message) {
  logRecord(LogLevel::error, message);
}

}  // namespace platform
