#pragma once

#include <functional>
#include <string_view>

#include "internal/platform/http.h"
#include "internal/platform/log.h"

namespace router {

// The CORS layer, outermost. Every answer allows the request's own Origin (the empty string
// when it has none) with credentials, the methods GET, POST, PUT, PATCH, DELETE and OPTIONS,
// and the request headers Content-Type, Authorization and X-Dev-Admin. A request whose
// method is exactly "OPTIONS" is a pre-flight: answered 204 without a body, whatever its
// path, and `next` never sees it.
platform::http::Handler cors(platform::http::Handler next);

// Where request log lines go.
using LogSink = std::function<void(std::string_view)>;

// The request log: runs `next`, then writes one line "<method> <path> <elapsed>" with the
// percent-decoded path without query and the elapsed time as a duration text (850ns,
// 12.5µs, 3.04ms, 1m2.5s). Every answer is logged, whatever its status.
platform::http::Handler requestLog(platform::http::Handler next, LogSink sink = platform::logLine);

}  // namespace router
