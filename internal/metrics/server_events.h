#pragma once

#include <memory>

#include "internal/server/server.h"

namespace metrics {

// The server's events as metrics:
//   http_open_connections                      gauge
//   http_connection_evictions_total            counter: idle connections ended at the cap
//   http_connections_rejected_total            counter: closed at once at the cap, none idle
//   http_connection_timeouts_total{wait}       counter: idle, header, body, write, drain
//   http_requests_refused_total{status}        counter: 400, 413, 431 (see request_metrics.h)
std::shared_ptr<server::Events> serverEvents();

}  // namespace metrics
