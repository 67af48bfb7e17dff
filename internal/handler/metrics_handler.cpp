/*
 * Answers with the registry's current metrics as plain body text, outside the JSON envelope.
 */
#include "internal/handler/metrics_handler.h"

#include "internal/metrics/registry.h"

namespace handler {

void WriteMetrics(platform::http::Response& w) {
  w.status = 200;
  w.headers.set("Content-Type", metrics::kExpositionContentType);
  w.body = metrics::exposition();
}

}  // namespace handler
