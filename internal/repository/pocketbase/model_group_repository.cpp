/*
 * Keeps model groups as records, with storedFields making the fields to send and fromRecord
 * reading the answers. Creating and updating return the group as the server answered it, not the
 * one passed in, and put the operation's name in front of a client error. Listing and deleting
 * hand errors on as they are.
 */
#include "internal/repository/pocketbase/model_group_repository.h"

#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/record_mapping.h"
#include "internal/repository/pocketbase/record_requests.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "model_groups";

}  // namespace

platform::Result<std::vector<domain::ModelGroup>> modelGroupRepository::List(
    const platform::Context& ctx) {
  // The empty filter text sets no condition, so the list covers the whole collection.
  auto records = client_->ListAll(ctx, kCollection, "", {}, kOldestFirst);
  if (!records) return std::unexpected(records.error());
  std::vector<domain::ModelGroup> groups;
  groups.reserve(records->size());
  for (const auto& r : *records) groups.push_back(fromRecord<domain::ModelGroup>(r));
  return groups;
}

platform::Result<domain::ModelGroup> modelGroupRepository::Create(const platform::Context& ctx,
                                                                  const domain::ModelGroup& group) {
  auto rec = createOnce(*client_, ctx, kCollection, storedFields(group));
  if (!rec) return platform::fail(rec.error().wrap("model_group: create"));
  return fromRecord<domain::ModelGroup>(*rec);
}

platform::Result<domain::ModelGroup> modelGroupRepository::Update(const platform::Context& ctx,
                                                                  const domain::ModelGroup& group) {
  // The id travels only in the path and picks the record to change; the body carries the group's
  // fields.
  auto rec = client_->Do(ctx, "PATCH", recordPath(kCollection, group.ID), storedFields(group));
  if (!rec) return platform::fail(rec.error().wrap("model_group: update"));
  return fromRecord<domain::ModelGroup>(*rec);
}

platform::Status modelGroupRepository::Delete(const platform::Context& ctx, const std::string& id) {
  // The delete is sent without fetching the record first, so an unknown id shows up as the error
  // of this request.
  auto rec = client_->Do(ctx, "DELETE", recordPath(kCollection, id));
  if (!rec) return std::unexpected(rec.error());
  // The answer's content is dropped; an empty status means success.
  return {};
}

}  // namespace pocketbase
