#pragma once

// The instruments of the HTTP requests that reach the routes, by route template (never the
// raw path, so the number of series stays bounded):
//   http_requests_total{method,route,status}          counter; status as its class, "2xx"
//   http_request_duration_seconds{method,route}       histogram
//   http_request_body_bytes_total{method,route}       counter
//   http_response_body_bytes_total{method,route}      counter
// Requests that no route took (404, 405, redirects) count under route "none", their method
// under one of the known methods or "other".

#include <prometheus/counter.h>
#include <prometheus/histogram.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace metrics {

class RequestMetrics {
 public:
  struct Route {
    std::string method;
    std::string pattern;
  };

  // Resolves the instruments of every route (and of HEAD on each GET route) once, so that
  // recording a request looks up no label and takes no lock beyond the library's own.
  explicit RequestMetrics(const std::vector<Route>& routes);

  // Records one answered request. `route` is the pattern of the route that took it, empty when
  // none did.
  void observe(std::string_view route, std::string_view method, int status, double seconds,
               std::size_t bodyBytesIn, std::size_t bodyBytesOut) const;

 private:
  struct Instruments {
    std::array<prometheus::Counter*, 5> byClass{};  // 1xx to 5xx
    prometheus::Histogram* duration = nullptr;
    prometheus::Counter* bytesIn = nullptr;
    prometheus::Counter* bytesOut = nullptr;
  };
  using ByMethod = std::vector<std::pair<std::string, Instruments>>;
  struct Hash : std::hash<std::string_view> {
    using is_transparent = void;
  };

  Instruments resolve(std::string_view method, std::string_view route) const;
  const Instruments& find(std::string_view route, std::string_view method) const;

  std::unordered_map<std::string, ByMethod, Hash, std::equal_to<>> routes_;
  ByMethod unmatched_;
};

// http_requests_refused_total{status}: requests refused for what they are or for the state of
// the server: 400, 413 and 431 answered by the server before any route, 429 and 503 answered
// by a route. Other statuses are not counted.
void requestRefused(int status);

}  // namespace metrics
