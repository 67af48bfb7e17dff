#pragma once

#include "internal/platform/http.h"

namespace handler {

// GET /metrics: every metric of the process in Prometheus' text exposition format, status 200.
void WriteMetrics(platform::http::Response& w);

}  // namespace handler
