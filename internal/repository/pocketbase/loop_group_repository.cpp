#include "internal/repository/pocketbase/loop_group_repository.h"

#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "system_groups";

bj::value fieldsOf(const domain::LoopGroup& g) {
  return bj::object{{"name", g.Name},       {"en_us", g.EnUS},         {"anchor", g.Anchor},
                    {"term_id", g.TermID},  {"loop_type", g.LoopType}, {"published", g.Published},
                    {"enabled", g.Enabled}, {"status", g.Status}};
}

}  // namespace

domain::LoopGroup toLoopGroup(const Record& r) {
  domain::LoopGroup g;
  g.ID = strVal(r, "id");
  g.Name = strVal(r, "name");
  g.EnUS = strVal(r, "en_us");
  g.Anchor = strVal(r, "anchor");
  g.TermID = strVal(r, "term_id");
  g.LoopType = strVal(r, "loop_type");
  g.Published = boolVal(r, "published");
  g.Enabled = boolVal(r, "enabled");
  g.Status = strVal(r, "status");
  return g;
}

platform::Result<std::vector<domain::LoopGroup>> loopGroupRepository::List(
    const platform::Context& ctx) {
  return listRecords(*client_, ctx, kCollection, RecordFilter(), kOldestFirst, toLoopGroup);
}

platform::Result<domain::LoopGroup> loopGroupRepository::Create(const platform::Context& ctx,
                                                                const domain::LoopGroup& group) {
  domain::LoopGroup g = group;
  if (g.LoopType.empty()) g.LoopType = "DO";
  return createRecord(*client_, ctx, kCollection, fieldsOf(g), toLoopGroup);
}

platform::Result<domain::LoopGroup> loopGroupRepository::Update(const platform::Context& ctx,
                                                                const domain::LoopGroup& group) {
  return updateRecord(*client_, ctx, kCollection, group.ID, fieldsOf(group), toLoopGroup);
}

platform::Status loopGroupRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return deleteExisting(*client_, ctx, kCollection, id, ErrLoopGroupNotFound);
}

}  // namespace pocketbase
