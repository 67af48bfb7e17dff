/*
 * Stores loop groups by handing each operation to a shared record helper, giving it the
 * collection, the fields and the converter back to the domain type. The helper's result is
 * returned as it comes, so the only logic of its own is the default type filled in on creation.
 */
#include "internal/repository/pocketbase/loop_group_repository.h"

#include "internal/repository/pocketbase/record_mapping.h"
#include "internal/repository/pocketbase/record_requests.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "system_groups";

}  // namespace

platform::Result<std::vector<domain::LoopGroup>> loopGroupRepository::List(
    const platform::Context& ctx) {
  return listRecords(*client_, ctx, kCollection, RecordFilter(), kOldestFirst,
                     fromRecord<domain::LoopGroup>);
}

platform::Result<domain::LoopGroup> loopGroupRepository::Create(const platform::Context& ctx,
                                                                const domain::LoopGroup& group) {
  // The default goes into a copy, so the caller's group keeps its empty type; the stored one is
  // seen in the returned group.
  domain::LoopGroup g = group;
  if (g.LoopType.empty()) g.LoopType = "DO";
  return createRecord(*client_, ctx, kCollection, storedFields(g), fromRecord<domain::LoopGroup>);
}

platform::Result<domain::LoopGroup> loopGroupRepository::Update(const platform::Context& ctx,
                                                                const domain::LoopGroup& group) {
  // No default is filled in here: an update with an empty loop type sends it empty.
  return updateRecord(*client_, ctx, kCollection, group.ID, storedFields(group),
                      fromRecord<domain::LoopGroup>);
}

platform::Status loopGroupRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return deleteExisting(*client_, ctx, kCollection, id, ErrLoopGroupNotFound);
}

}  // namespace pocketbase
