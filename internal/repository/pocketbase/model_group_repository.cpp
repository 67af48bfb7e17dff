#include "internal/repository/pocketbase/model_group_repository.h"

#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "model_groups";

bj::value fieldsOf(const domain::ModelGroup& g) {
  return bj::object{{"name", g.Name},
                    {"en_us", g.EnUS},
                    {"description", g.Description},
                    {"sort_order", g.SortOrder}};
}

}  // namespace

domain::ModelGroup toModelGroup(const Record& r) {
  return {strVal(r, "id"), strVal(r, "name"), strVal(r, "en_us"), strVal(r, "description"),
          intVal(r, "sort_order")};
}

platform::Result<std::vector<domain::ModelGroup>> modelGroupRepository::List(
    const platform::Context& ctx) {
  auto records = client_->ListAll(ctx, kCollection, "", {}, kOldestFirst);
  if (!records) return std::unexpected(records.error());
  std::vector<domain::ModelGroup> groups;
  groups.reserve(records->size());
  for (const auto& r : *records) groups.push_back(toModelGroup(r));
  return groups;
}

platform::Result<domain::ModelGroup> modelGroupRepository::Create(const platform::Context& ctx,
                                                                  const domain::ModelGroup& group) {
  auto rec = createOnce(*client_, ctx, kCollection, fieldsOf(group).as_object());
  if (!rec) return platform::fail(rec.error().wrap("model_group: create"));
  return toModelGroup(*rec);
}

platform::Result<domain::ModelGroup> modelGroupRepository::Update(const platform::Context& ctx,
                                                                  const domain::ModelGroup& group) {
  auto rec = client_->Do(ctx, "PATCH", recordPath(kCollection, group.ID), fieldsOf(group));
  if (!rec) return platform::fail(rec.error().wrap("model_group: update"));
  return toModelGroup(*rec);
}

platform::Status modelGroupRepository::Delete(const platform::Context& ctx, const std::string& id) {
  auto rec = client_->Do(ctx, "DELETE", recordPath(kCollection, id));
  if (!rec) return std::unexpected(rec.error());
  return {};
}

}  // namespace pocketbase
