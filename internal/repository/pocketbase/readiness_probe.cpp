/*
 * Judges readiness by whether a one-record listing succeeds, ignoring what the page holds.
 */
#include "internal/repository/pocketbase/readiness_probe.h"

namespace pocketbase {

platform::Status readinessProbe::Check(const platform::Context& ctx) {
  auto page = client_->List(ctx, "hotels", "", 1, 1);
  if (!page) return std::unexpected(page.error());
  return {};
}

}  // namespace pocketbase
