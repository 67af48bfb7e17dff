#pragma once

#include <string>

#include "internal/repository/readiness_probe.h"

namespace mock {

// Ready while data files can be written in the data directory (checkWritable): a write of
// any change needs that, and a full disk or a directory made read-only shows here first.
class ReadinessProbe : public repository::ReadinessProbe {
 public:
  explicit ReadinessProbe(std::string dataDir);
  platform::Status Check(const platform::Context& ctx) override;

 private:
  const std::string dir_;
};

}  // namespace mock
