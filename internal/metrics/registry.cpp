/*
 * Holds the one registry that the recording code shares, and renders a scrape by joining its
 * families with the process's own before serializing them.
 */
#include "internal/metrics/registry.h"

#include <prometheus/text_serializer.h>

#include "internal/metrics/process_collector.h"

namespace metrics {

prometheus::Registry& registry() {
  static prometheus::Registry* r =
      new prometheus::Registry();  // never destroyed: recorded into until exit
  return *r;
}

std::string exposition() {
  static const ProcessCollector process;
  std::vector<prometheus::MetricFamily> families = registry().Collect();
  for (auto& family : process.Collect()) families.push_back(std::move(family));
  return prometheus::TextSerializer().Serialize(families);
}

const std::vector<double>& durationBuckets() {
  // In ascending order, as a histogram requires; a value above 10 is counted only in the implicit
  // +Inf bucket.
  static const std::vector<double> bounds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                          0.01,   0.025,   0.05,   0.1,   0.25,   0.5,
                                          1,      2.5,     5,      10};
  return bounds;
}

}  // namespace metrics
