#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/repository/loop_group_repository.h"

namespace service {

// The loop-group catalogue. Create and Update first give an empty loop type "DO" and an
// empty status "draft"; List and Delete go straight to the store.
class LoopGroupService {
 public:
  explicit LoopGroupService(std::shared_ptr<repository::LoopGroupRepository> repo)
      : repo_(std::move(repo)) {}

  // All of them, as a scan (ScanAll of the store).
  platform::Result<std::shared_ptr<const repository::Scan<domain::LoopGroup>>> List(
      const platform::Context& ctx) const {
    return repo_->ScanAll(ctx);
  }
  platform::Result<domain::LoopGroup> Create(const platform::Context& ctx,
                                             domain::LoopGroup group) const;
  platform::Result<domain::LoopGroup> Update(const platform::Context& ctx,
                                             domain::LoopGroup group) const;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) const {
    return repo_->Delete(ctx, id);
  }

 private:
  std::shared_ptr<repository::LoopGroupRepository> repo_;
};

}  // namespace service
