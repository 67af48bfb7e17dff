/*
 * Checks the request context first and, only if that passes, whether the directory worked out at
 * construction can be written.
 */
#include "internal/repository/mock/readiness_probe.h"

#include "internal/repository/mock/data_files.h"

namespace mock {

ReadinessProbe::ReadinessProbe(std::string dataDir) : dir_(dataWritePath(dataDir, "")) {}

platform::Status ReadinessProbe::Check(const platform::Context& ctx) {
  if (auto e = platform::ctxErr(ctx, "ready")) return std::unexpected(*e);
  return checkWritable(dir_);
}

}  // namespace mock
