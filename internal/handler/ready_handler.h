#pragma once

#include "internal/platform/http.h"
#include "internal/service/readiness_service.h"

namespace handler {

// GET /api/ready, readiness (GET /api/health is liveness): 200 with data {"status":"ready"}
// when the store can serve; otherwise 503 "NOT_READY" with the reason in the message.
class ReadyHandler {
 public:
  explicit ReadyHandler(const service::ReadinessService& readiness) : readiness_(readiness) {}

  void Ready(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::ReadinessService& readiness_;
};

}  // namespace handler
