/*
 * Forwards each loop-group call to one generic list store, which kGroups sets up with the data
 * file, the scope of the context checks, the id prefix, the error for unknown ids and the member
 * that holds the id. Only Create alters the record on its way there.
 */
#include "internal/repository/mock/loop_group_repository.h"

namespace mock {

namespace {

const ListDescription<domain::LoopGroup> kGroups{
    .fileName = "system-groups.json",
    .scope = "group",
    .idPrefix = "group-",
    .notFound = &ErrGroupNotFound,
    .id = &domain::LoopGroup::ID,
};

}  // namespace

LoopGroupRepository::LoopGroupRepository(std::string dataDir)
    : list_(std::move(dataDir), kGroups) {}

platform::Result<std::vector<domain::LoopGroup>> LoopGroupRepository::List(
    const platform::Context& ctx) {
  return list_.List(ctx);
}

platform::Result<domain::LoopGroup> LoopGroupRepository::Create(const platform::Context& ctx,
                                                                const domain::LoopGroup& group) {
  domain::LoopGroup stored = group;
  // The argument is const, so the default goes into a copy and the caller's group stays as it was.
  // Update has no such step and passes the loop type on as it came.
  if (stored.LoopType.empty()) stored.LoopType = "DO";
  return list_.Create(ctx, std::move(stored));
}

platform::Result<domain::LoopGroup> LoopGroupRepository::Update(const platform::Context& ctx,
                                                                const domain::LoopGroup& group) {
  return list_.Update(ctx, group);
}

platform::Status LoopGroupRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return list_.Delete(ctx, id);
}

}  // namespace mock
