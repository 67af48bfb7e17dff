#pragma once

// The process's metrics in Prometheus' model: one registry of counters, gauges and histograms
// (the prometheus-cpp core library) that every layer records into, and its text exposition,
// which GET /metrics serves together with the process's own figures (process_collector.h).

#include <prometheus/registry.h>

#include <chrono>
#include <string>
#include <vector>

namespace metrics {

// The process-wide registry. Families are added once, on first use, and live as long as the
// process; safe from any thread.
prometheus::Registry& registry();

// The text exposition format (version 0.0.4) of every family of the registry and of the
// process metrics, as one scrape answers it.
std::string exposition();
inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

// Bucket bounds of the duration histograms, in seconds: 100µs to 10s.
const std::vector<double>& durationBuckets();

inline double seconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace metrics
