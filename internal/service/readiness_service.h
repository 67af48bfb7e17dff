#pragma once

#include <chrono>
#include <memory>

#include "internal/repository/readiness_probe.h"

namespace service {

// How long a readiness check may take: a store slower than this is not ready.
inline constexpr std::chrono::seconds kReadinessTimeout{5};

// Whether the process can serve: the store's probe, given at most kReadinessTimeout.
class ReadinessService {
 public:
  explicit ReadinessService(std::shared_ptr<repository::ReadinessProbe> probe)
      : probe_(std::move(probe)) {}

  // Nothing when ready; otherwise the reason.
  platform::Status Check(const platform::Context& ctx) const {
    return probe_->Check(ctx.withTimeout(kReadinessTimeout));
  }

 private:
  std::shared_ptr<repository::ReadinessProbe> probe_;
};

}  // namespace service
