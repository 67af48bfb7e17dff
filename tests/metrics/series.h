#pragma once

// Reading series back from the process's registry.

#include <map>
#include <string>
#include <utility>

#include "internal/metrics/registry.h"

namespace metricstest {

using Labels = std::map<std::string, std::string>;

// Every series of the registry at one moment: a counter's or gauge's value, a histogram's
// count of observations.
class Snapshot {
 public:
  Snapshot() {
    for (const auto& f : metrics::registry().Collect()) {
      for (const auto& m : f.metric) {
        Labels labels;
        for (const auto& l : m.label) labels[l.name] = l.value;
        double v = 0;
        if (f.type == prometheus::MetricType::Counter) v = m.counter.value;
        if (f.type == prometheus::MetricType::Gauge) v = m.gauge.value;
        if (f.type == prometheus::MetricType::Histogram)
          v = static_cast<double>(m.histogram.sample_count);
        values_[{f.name, std::move(labels)}] = v;
      }
    }
  }
  // The value of the series of `family` with exactly `labels`; 0 when there is none.
  double operator()(const std::string& family, const Labels& labels) const {
    auto it = values_.find({family, labels});
    return it == values_.end() ? 0 : it->second;
  }

 private:
  std::map<std::pair<std::string, Labels>, double> values_;
};

// The value of one series now.
inline double valueOf(const std::string& family, const Labels& labels) {
  return Snapshot()(family, labels);
}

}  // namespace metricstest
