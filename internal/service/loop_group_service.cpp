/*
 * Completes a loop group before it goes to the store; both writes share one helper, so an update
 * with a blank status reaches the store as "draft".
 */
#include "internal/service/loop_group_service.h"

namespace service {

namespace {

// Only an empty string is replaced; a value of spaces passes through as it is.
void applyDefaults(domain::LoopGroup& group) {
  if (group.LoopType.empty()) group.LoopType = "DO";
  if (group.Status.empty()) group.Status = "draft";
}

}  // namespace

platform::Result<domain::LoopGroup> LoopGroupService::Create(const platform::Context& ctx,
                                                             domain::LoopGroup group) const {
  applyDefaults(group);
  return repo_->Create(ctx, group);
}

platform::Result<domain::LoopGroup> LoopGroupService::Update(const platform::Context& ctx,
                                                             domain::LoopGroup group) const {
  applyDefaults(group);
  return repo_->Update(ctx, group);
}

}  // namespace service
