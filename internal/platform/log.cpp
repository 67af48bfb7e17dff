#include "internal/platform/log.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "internal/platform/clock.h"

namespace platform {

void logLine(std::string_view message) {
  static std::mutex mu;
  std::string line = formatLogStamp(Time::now());
  line += ' ';
  line += message;
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(mu);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace platform
