#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/loop_group.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// The loop-group catalogue ("回路分组", called system groups in the routes). Implementations
// are safe to call from any thread.
class LoopGroupRepository {
 public:
  virtual ~LoopGroupRepository() = default;

  // All loop groups in the store's order.
  virtual platform::Result<std::vector<domain::LoopGroup>> List(const platform::Context& ctx) = 0;
  // What List gives, as a scan. This default holds copies.
  virtual platform::Result<std::shared_ptr<const Scan<domain::LoopGroup>>> ScanAll(
      const platform::Context& ctx) {
    return scanOf(List(ctx));
  }
  // Stores a new loop group; an empty id is assigned by the store and an empty loop type
  // becomes "DO". Returns the stored record.
  virtual platform::Result<domain::LoopGroup> Create(const platform::Context& ctx,
                                                     const domain::LoopGroup& group) = 0;
  // Replaces the loop group named by `group.ID` whole; returns the stored record. Unknown ids
  // fail and change nothing.
  virtual platform::Result<domain::LoopGroup> Update(const platform::Context& ctx,
                                                     const domain::LoopGroup& group) = 0;
  // Removes the loop group; unknown ids fail.
  virtual platform::Status Delete(const platform::Context& ctx, const std::string& id) = 0;
};

}  // namespace repository
