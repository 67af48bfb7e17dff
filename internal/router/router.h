#pragma once

#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/platform/http.h"
#include "internal/repository/repository.h"

namespace router {

// The server's one HTTP handler: every service and endpoint handler built once over `repo`,
// the route table with its guards, the request log and, outermost, the CORS layer.
platform::http::Handler New(const config::Config& cfg, const repository::Repository& repo);

// One route as New registers it: method, path pattern ("{name}" for a parameter) and guard
// ("open", "auth" or "admin").
struct RouteInfo {
  std::string method;
  std::string pattern;
  std::string guard;
};

// The route table of New, in registration order: what the API description must cover.
std::vector<RouteInfo> RouteTable();

}  // namespace router
