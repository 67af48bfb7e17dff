// The process figures against what the process can tell about itself.

#include "internal/metrics/process_collector.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace {

// Flattens a fresh collection into name and value. Only the first metric of a family is read,
// hence the check that there is exactly one; whatever is not a counter is read as a gauge.
std::map<std::string, double> figures() {
  std::map<std::string, double> out;
  for (const auto& f : metrics::ProcessCollector().Collect()) {
    EXPECT_EQ(f.metric.size(), 1u) << f.name;
    out[f.name] = f.type == prometheus::MetricType::Counter ? f.metric[0].counter.value
                                                            : f.metric[0].gauge.value;
  }
  return out;
}

TEST(ProcessCollector, FiguresFollowTheProcess) {
  auto before = figures();
  for (const char* name : {"process_cpu_seconds_total", "process_resident_memory_bytes",
                           "process_virtual_memory_bytes", "process_open_fds", "process_max_fds",
                           "process_start_time_seconds"})
    EXPECT_TRUE(before.contains(name)) << name;

  // Opening files shows in the count; spending CPU shows in the time.
  int fds[4];
  // The four descriptors stay open until the second reading is taken; closing them sooner would
  // bring the difference back to 0.
  for (int& fd : fds) fd = ::open("/dev/null", O_RDONLY);
  // Spinning, not sleeping, because a sleeping process uses no CPU time. The volatile variable
  // keeps the compiler from dropping the additions.
  volatile double sink = 0;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
       std::chrono::steady_clock::now() < end;)
    sink = sink + 1;
  auto after = figures();
  for (int fd : fds) ::close(fd);

  EXPECT_EQ(after["process_open_fds"] - before["process_open_fds"], 4);
  EXPECT_GT(after["process_cpu_seconds_total"], before["process_cpu_seconds_total"]);
  // The bound is 1,048,576 bytes, so a figure given in pages, say 5,000, would fail.
  EXPECT_GT(after["process_resident_memory_bytes"], 1 << 20);
  EXPECT_GE(after["process_virtual_memory_bytes"], after["process_resident_memory_bytes"]);
  // Start time is in seconds since the Unix epoch. One second of slack allows for rounding, and
  // the lower bound of an hour rejects a value counted from boot.
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(after["process_start_time_seconds"], now + 1);
  EXPECT_GT(after["process_start_time_seconds"], now - 3600);
}

}  // namespace
