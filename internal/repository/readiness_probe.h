#pragma once

#include "internal/platform/context.h"
#include "internal/platform/error.h"

namespace repository {

// Whether the store can serve requests now: one cheap round trip that needs what the stores
// need (PocketBase reachable with the process's token; the data folder writable).
class ReadinessProbe {
 public:
  virtual ~ReadinessProbe() = default;
  // Nothing when the store can serve; otherwise the reason. Ends by `ctx`'s deadline.
  virtual platform::Status Check(const platform::Context& ctx) = 0;
};

}  // namespace repository
