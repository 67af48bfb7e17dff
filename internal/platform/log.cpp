#include "internal/platform/log.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "internal/platform/clock.h"
#include "internal/platform/json.h"
#include "internal/platform/quote.h"

namespace platform {

namespace {

// A line buffer grown by a long message is not kept beyond this.
constexpr std::size_t kKeptLine = 4096;

// Lines are written under this lock, held only for the write itself. A waiter spins a little
// before sleeping: the write is short, and waking a sleeper costs more than it.
pthread_mutex_t writeLock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;

// The calling thread's buffer for a line, holding the stamp of the current second. The stamp
// is formatted, and the local zone looked up, once a second rather than for every line.
std::string& stampedLine() {
  thread_local std::string stamp;
  thread_local std::int64_t stampSecond = std::numeric_limits<std::int64_t>::min();
  thread_local std::string line;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto second = std::chrono::floor<std::chrono::seconds>(now).count();
  if (second != stampSecond) {
    stamp = formatLogStamp(
        Time::fromUnixNanos(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    stampSecond = second;
  }
  line.assign(stamp);
  return line;
}

// Writes `line` to standard error whole, then lets go of a buffer a long line grew.
void writeLine(std::string& line) {
  pthread_mutex_lock(&writeLock);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  pthread_mutex_unlock(&writeLock);
  if (line.capacity() > kKeptLine) std::string().swap(line);
}

std::atomic<LogFormat> format{LogFormat::text};

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::warn:
      return "warn";
    case LogLevel::error:
      return "error";
    case LogLevel::info:
      break;
  }
  return "info";
}

void writeJSONLine(LogLevel level, std::string_view message, std::span<const LogField> fields) {
  thread_local std::string line;
  line.assign("{\"time\":");
  json::writeString(line, formatRFC3339(Time::now()));
  line += ",\"level\":\"";
  line += levelName(level);
  line += "\",\"message\":";
  if (message.ends_with('\n')) message.remove_suffix(1);
  json::writeString(line, message);
  for (const LogField& f : fields) {
    line += ',';
    json::writeString(line, f.name);
    line += ':';
    if (const auto* text = std::get_if<std::string_view>(&f.value))
      json::writeString(line, *text);
    else if (const auto* number = std::get_if<std::int64_t>(&f.value))
      line += std::to_string(*number);
    else
      json::writeDouble(line, std::get<double>(f.value));
  }
  line += "}\n";
  writeLine(line);
}

}  // namespace

void setLogFormat(LogFormat f) {
  format.store(f, std::memory_order_relaxed);
}

void logRecord(LogLevel level, std::string_view message, std::span<const LogField> fields) {
  if (format.load(std::memory_order_relaxed) == LogFormat::json)
    return writeJSONLine(level, message, fields);
  std::string& line = stampedLine();
  line += ' ';
  if (message.ends_with('\n')) message.remove_suffix(1);
  appendLogText(line, message);
  line += '\n';
  writeLine(line);
}

void logLine(std::string_view message) {
  logRecord(LogLevel::info, message);
}

}  // namespace platform
