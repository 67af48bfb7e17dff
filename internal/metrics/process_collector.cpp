/*
 * Builds metric families afresh on each scrape from files under /proc and from system limits,
 * keeping no state between calls. The stat line is split once, and CPU time, memory sizes and
 * start time are all derived from its fields. Descriptors in use and their limit come from
 * separate sources, so a source that cannot be read drops its own figures while the others still
 * go out.
 */
#include "internal/metrics/process_collector.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace metrics {

namespace {

prometheus::MetricFamily figure(const char* name, const char* help, prometheus::MetricType type,
                                double value) {
  // The family gets one metric without labels, so metric[0] below exists.
  prometheus::MetricFamily family{name, help, type, {prometheus::ClientMetric{}}};
  if (type == prometheus::MetricType::Counter)
    family.metric[0].counter.value = value;
  else
    family.metric[0].gauge.value = value;
  return family;
}

// The fields of /proc/self/stat after the command name (which may hold blanks), so that
// field N of proc(5) is fields[N - 3].
std::vector<std::string> statFields() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  std::getline(in, line);
  std::vector<std::string> fields;
  // The command name may itself contain ')', so the search runs from the right: in "7 (a) b) S 1"
  // the last one ends the name and the fields start at S.
  std::size_t close = line.rfind(')');
  // An unreadable file leaves the line empty and also ends here; the caller notices by the number
  // of fields.
  if (close == std::string::npos) return fields;
  std::istringstream rest(line.substr(close + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

// The system's boot time in seconds since the epoch; 0 when unknown.
double bootTime() {
  std::ifstream in("/proc/stat");
  for (std::string key; in >> key;) {
    if (key == "btime") {
      double t = 0;
      in >> t;
      return t;
    }
    // Drops the rest of the line, so that the next word read is a key and not a value.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

}  // namespace

std::vector<prometheus::MetricFamily> ProcessCollector::Collect() const {
  using prometheus::MetricType;
  std::vector<prometheus::MetricFamily> out;
  const std::vector<std::string> f = statFields();
  // Index 21 is the highest one used below, so a shorter line yields none of these figures.
  if (f.size() > 21) {
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
    // Fields 14 and 15 of proc(5), in clock ticks: at 100 ticks a second, 250 + 50 makes 3
    // seconds.
    const double cpu = (std::stod(f[11]) + std::stod(f[12])) / ticks;  // utime + stime
    out.push_back(figure("process_cpu_seconds_total",
                         "Total user and system CPU time spent in seconds.", MetricType::Counter,
                         cpu));
    out.push_back(figure("process_virtual_memory_bytes", "Virtual memory size in bytes.",
                         MetricType::Gauge, std::stod(f[20])));
    // The resident size is counted in pages, unlike the virtual size, which is already in bytes.
    out.push_back(figure("process_resident_memory_bytes", "Resident memory size in bytes.",
                         MetricType::Gauge, std::stod(f[21]) * page));
    // The start time is given in ticks since boot, so without a boot time it cannot be placed on
    // the epoch and is left out.
    if (double boot = bootTime(); boot > 0)
      out.push_back(figure("process_start_time_seconds",
                           "Start time of the process since unix epoch in seconds.",
                           MetricType::Gauge, boot + std::stod(f[19]) / ticks));
  }
  std::error_code ec;
  std::size_t open = 0;
  // The error_code forms report a failure in ec instead of throwing it out of the scrape.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++open;
  // An error midway leaves a partial count, which is not reported.
  if (!ec)
    out.push_back(figure("process_open_fds", "Number of open file descriptors.", MetricType::Gauge,
                         static_cast<double>(open)));
  rlimit files;
  // An unlimited setting has no number to show, so the figure is left out.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    out.push_back(figure("process_max_fds", "Maximum number of open file descriptors.",
                         MetricType::Gauge, static_cast<double>(files.rlim_cur)));
  return out;
}

}  // namespace metrics
