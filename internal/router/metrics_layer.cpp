/*
 * Times the wrapped handler and reports the finished request to the metrics.
 */
#include "internal/router/metrics_layer.h"

#include <chrono>
#include <utility>

namespace router {

namespace http = platform::http;

http::Handler requestMetrics(http::Handler next,
                             std::shared_ptr<const metrics::RequestMetrics> metrics) {
  return
      [next = std::move(next), metrics = std::move(metrics)](http::Request& r, http::Response& w) {
        auto start = std::chrono::steady_clock::now();
        next(r, w);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // A streamed answer is counted by its stream's length, as its bytes aren't in the body.
        std::size_t out = 0;
        if (r.method != "HEAD") out = w.stream ? w.stream->length : w.body.size();
        // The route is read only now because the mux fills it in while `next` runs.
        metrics->observe(r.route, r.method, w.status, elapsed.count(), r.body.size(), out);
      };
}

}  // namespace router
