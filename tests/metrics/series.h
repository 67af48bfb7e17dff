#pragma once

// Reading one series back from the process's registry.

#include <map>
#include <string>

#include "internal/metrics/registry.h"

namespace metricstest {

using Labels = std::map<std::string, std::string>;

// The value of the series of `family` with exactly `labels`: a counter's or gauge's value, a
// histogram's count of observations; 0 when there is no such series.
inline double valueOf(const std::string& family, const Labels& labels) {
  for (const auto& f : metrics::registry().Collect()) {
    if (f.name != family) continue;
    for (const auto& m : f.metric) {
      Labels got;
      for (const auto& l : m.label) got[l.name] = l.value;
      if (got != labels) continue;
      switch (f.type) {
        case prometheus::MetricType::Counter:
          return m.counter.value;
        case prometheus::MetricType::Gauge:
          return m.gauge.value;
        case prometheus::MetricType::Histogram:
          return static_cast<double>(m.histogram.sample_count);
        default:
          return 0;
      }
    }
  }
  return 0;
}

}  // namespace metricstest
