#pragma once

#include <memory>

#include "internal/metrics/request_metrics.h"
#include "internal/platform/http.h"

namespace router {

// Runs `next` and records the request in `metrics` under the route that took it
// (Request::route): its status, how long `next` took, and the body bytes in and out (none out
// for HEAD).
platform::http::Handler requestMetrics(platform::http::Handler next,
                                       std::shared_ptr<const metrics::RequestMetrics> metrics);

}  // namespace router
