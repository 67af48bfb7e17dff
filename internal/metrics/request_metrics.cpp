/*
 * Counts answered HTTP requests on instruments resolved ahead of time. The constructor walks the
 * route table and has resolve make a set of instrument pointers for each method of a pattern, plus
 * fallback sets for requests outside the table. After that, observe only picks a set through find
 * and updates it, so the tables are read and no longer changed. Refusals are counted apart by
 * exact status, and observe passes two of those statuses on to requestRefused.
 */
#include "internal/metrics/request_metrics.h"

#include "internal/metrics/registry.h"

namespace metrics {

namespace {

constexpr std::string_view kUnmatchedRoute = "none";
constexpr std::string_view kOtherMethod = "other";
constexpr std::string_view kKnownMethods[] = {"GET",    "HEAD",  "POST",   "PUT",
                                              "DELETE", "PATCH", "OPTIONS"};
constexpr int kRefusedStatuses[] = {400, 413, 429, 431, 503};
// The position matters: entry i labels byClass[i], which observe reaches as status / 100 - 1.
constexpr const char* kClasses[] = {"1xx", "2xx", "3xx", "4xx", "5xx"};

// The member initialisers register the families when the object is built. The references stay
// valid because the registry is never destroyed.
struct Families {
  prometheus::Family<prometheus::Counter>& requests =
      prometheus::BuildCounter()
          .Name("http_requests_total")
          .Help("HTTP requests answered, by route template, method and status class.")
          .Register(registry());
  prometheus::Family<prometheus::Histogram>& duration =
      prometheus::BuildHistogram()
          .Name("http_request_duration_seconds")
          .Help("Time from a request's arrival at the router to its answer, by route template.")
          .Register(registry());
  prometheus::Family<prometheus::Counter>& bytesIn =
      prometheus::BuildCounter()
          .Name("http_request_body_bytes_total")
          .Help("Request body bytes received, by route template.")
          .Register(registry());
  prometheus::Family<prometheus::Counter>& bytesOut =
      prometheus::BuildCounter()
          .Name("http_response_body_bytes_total")
          .Help("Answer body bytes sent (none for HEAD), by route template.")
          .Register(registry());
  prometheus::Family<prometheus::Counter>& refused =
      prometheus::BuildCounter()
          .Name("http_requests_refused_total")
          .Help(
              "Requests refused: 400, 413 and 431 by the server before routing, 429 "
              "(throttled logins) and 503 (not ready) by the routes.")
          .Register(registry());
};

Families& families() {
  // Initialising a local static is thread-safe, so concurrent first callers still register the
  // families once.
  static Families f;
  return f;
}

}  // namespace

RequestMetrics::Instruments RequestMetrics::resolve(std::string_view method,
                                                    std::string_view route) const {
  Families& f = families();
  const prometheus::Labels labels{{"method", std::string(method)}, {"route", std::string(route)}};
  Instruments in;
  // The series of all five classes are made here, so they are exposed as zero before the first
  // request.
  for (std::size_t i = 0; i < in.byClass.size(); ++i) {
    prometheus::Labels withClass = labels;
    withClass.emplace("status", kClasses[i]);
    in.byClass[i] = &f.requests.Add(withClass);
  }
  in.duration = &f.duration.Add(labels, durationBuckets());
  in.bytesIn = &f.bytesIn.Add(labels);
  in.bytesOut = &f.bytesOut.Add(labels);
  return in;
}

RequestMetrics::RequestMetrics(const std::vector<Route>& routes) {
  for (const Route& r : routes) {
    // Routes sharing a pattern share this entry: GET and then POST on one pattern give GET, HEAD,
    // POST.
    ByMethod& methods = routes_[r.pattern];
    methods.emplace_back(r.method, resolve(r.method, r.pattern));
    if (r.method == "GET") methods.emplace_back("HEAD", resolve("HEAD", r.pattern));
  }
  for (std::string_view m : kKnownMethods)
    unmatched_.emplace_back(std::string(m), resolve(m, kUnmatchedRoute));
  // Must stay the last entry, since find falls back to unmatched_.back().
  unmatched_.emplace_back(std::string(kOtherMethod), resolve(kOtherMethod, kUnmatchedRoute));
}

const RequestMetrics::Instruments& RequestMetrics::find(std::string_view route,
                                                        std::string_view method) const {
  // An empty route goes straight to the fallback sets, and so does a known pattern whose method is
  // not listed.
  if (!route.empty()) {
    if (auto it = routes_.find(route); it != routes_.end())
      for (const auto& [m, in] : it->second)
        if (m == method) return in;
  }
  for (const auto& [m, in] : unmatched_)
    if (m == method) return in;
  // An unknown method such as "BREW" ends here, so methods invented by clients make no new series.
  return unmatched_.back().second;
}

void RequestMetrics::observe(std::string_view route, std::string_view method, int status,
                             double seconds, std::size_t bodyBytesIn,
                             std::size_t bodyBytesOut) const {
  const Instruments& in = find(route, method);
  const int cls = status / 100;
  // 404 gives class 4 and index 3, "4xx"; a status outside 100 to 599, such as 0, is counted as
  // "5xx".
  in.byClass[cls >= 1 && cls <= 5 ? cls - 1 : 4]->Increment();
  in.duration->Observe(seconds);
  if (bodyBytesIn > 0) in.bytesIn->Increment(static_cast<double>(bodyBytesIn));
  if (bodyBytesOut > 0) in.bytesOut->Increment(static_cast<double>(bodyBytesOut));
  // A 400 or 413 answered by a route is not counted as refused, because those statuses are
  // reported by the server before routing.
  if (status == 429 || status == 503) requestRefused(status);
}

void requestRefused(int status) {
  // Built once, with a series for each listed status; a status not in the list matches no entry
  // below and changes nothing.
  static const auto counters = [] {
    std::vector<std::pair<int, prometheus::Counter*>> c;
    for (int s : kRefusedStatuses)
      c.emplace_back(s, &families().refused.Add({{"status", std::to_string(s)}}));
    return c;
  }();
  for (const auto& [s, counter] : counters)
    if (s == status) counter->Increment();
}

}  // namespace metrics
