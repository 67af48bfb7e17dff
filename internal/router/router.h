#pragma once

#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/platform/http.h"
#include "internal/repository/repository.h"

namespace router {

// The server's one HTTP handler: every service and endpoint handler built once over `repo`,
// the route table with its guards, the request metrics (metrics::RequestMetrics), the request
// log and, outermost, the CORS layer. GET /metrics is among the routes unless METRICS_LISTEN
// moves it or turns it off. With API_REQUIRE_SESSION every open route but health, readiness,
// metrics, captcha, login and the API description gets the authentication guard too;
// CORS_ALLOWED_ORIGINS and the login throttling settings come from `cfg` as well.
platform::http::Handler New(const config::Config& cfg, const repository::Repository& repo);

// The handler of the metrics listener (METRICS_LISTEN set to an address): GET /metrics and
// nothing else, without CORS, request log or session guard.
platform::http::Handler MetricsOnly();

// One route as New registers it: method, path pattern ("{name}" for a parameter) and guard
// ("open", "auth" or "admin").
struct RouteInfo {
  std::string method;
  std::string pattern;
  std::string guard;
};

// The route table that New registers for `cfg`, in registration order, each route with the
// guard it gets under `cfg` (API_REQUIRE_SESSION turns most open routes into auth ones): what
// the API description must cover.
std::vector<RouteInfo> RouteTable(const config::Config& cfg = config::Config{});

}  // namespace router
