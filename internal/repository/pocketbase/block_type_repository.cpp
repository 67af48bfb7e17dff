#include "internal/repository/pocketbase/block_type_repository.h"

#include <algorithm>
#include <string>

#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "block_types";

bj::value fieldsOf(const domain::BlockType& t) {
  return bj::object{{"code", t.Code},
                    {"name", t.Name},
                    {"en_us", t.EnUS},
                    {"enabled", t.Enabled},
                    {"sort_order", t.SortOrder}};
}

domain::BlockType withDefaultSortOrder(domain::BlockType t) {
  if (t.SortOrder == 0) t.SortOrder = t.Code;
  return t;
}

}  // namespace

domain::BlockType toBlockType(const Record& r) {
  return {strVal(r, "id"),    intVal(r, "code"),     strVal(r, "name"),
          strVal(r, "en_us"), boolVal(r, "enabled"), intVal(r, "sort_order")};
}

platform::Result<std::vector<domain::BlockType>> blockTypeRepository::List(
    const platform::Context& ctx) {
  auto types = listRecords(*client_, ctx, kCollection, RecordFilter(), kOldestFirst, toBlockType);
  if (!types) return types;
  std::sort(types->begin(), types->end(),
            [](const domain::BlockType& a, const domain::BlockType& b) {
              return a.SortOrder != b.SortOrder ? a.SortOrder < b.SortOrder : a.Code < b.Code;
            });
  return types;
}

platform::Result<domain::BlockType> blockTypeRepository::Create(const platform::Context& ctx,
                                                                const domain::BlockType& type) {
  return createRecord(*client_, ctx, kCollection, fieldsOf(withDefaultSortOrder(type)),
                      toBlockType);
}

platform::Result<domain::BlockType> blockTypeRepository::Update(const platform::Context& ctx,
                                                                const domain::BlockType& type) {
  return updateRecord(*client_, ctx, kCollection, type.ID, fieldsOf(type), toBlockType);
}

platform::Status blockTypeRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return deleteRecord(*client_, ctx, kCollection, id);
}

platform::Result<domain::BlockType> blockTypeRepository::UpsertByCode(
    const platform::Context& ctx, const domain::BlockType& type) {
  auto held = upserts_.lock(type.Code);
  auto found = client_->ListAll(ctx, kCollection, "code = " + std::to_string(type.Code));
  if (!found) return std::unexpected(found.error());
  domain::BlockType t = withDefaultSortOrder(type);
  if (found->empty()) return Create(ctx, t);
  t.ID = strVal(found->front(), "id");
  return Update(ctx, t);
}

}  // namespace pocketbase
