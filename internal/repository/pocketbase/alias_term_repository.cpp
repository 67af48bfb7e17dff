#include "internal/repository/pocketbase/alias_term_repository.h"

#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "alias_terms";

bj::value fieldsOf(const domain::AliasTerm& t) {
  return bj::object{{"name", t.Name},
                    {"en_us", t.EnUS},
                    {"anchor", t.Anchor},
                    {"term_id", t.TermID},
                    {"type_range", platform::json::toValue(t.TypeRange)},
                    {"io_type", t.IOType},
                    {"group_id", t.GroupID},
                    {"published", t.Published},
                    {"enabled", t.Enabled},
                    {"status", t.Status}};
}

}  // namespace

domain::AliasTerm toAliasTerm(const Record& r) {
  domain::AliasTerm t;
  t.ID = strVal(r, "id");
  t.Name = strVal(r, "name");
  t.EnUS = strVal(r, "en_us");
  t.Anchor = strVal(r, "anchor");
  t.TermID = strVal(r, "term_id");
  t.TypeRange = intSlice(r, "type_range");
  t.IOType = strVal(r, "io_type");
  t.GroupID = strVal(r, "group_id");
  t.Published = boolVal(r, "published");
  t.Enabled = boolVal(r, "enabled");
  t.Status = strVal(r, "status");
  return t;
}

platform::Result<std::vector<domain::AliasTerm>> aliasTermRepository::List(
    const platform::Context& ctx) {
  return listRecords(*client_, ctx, kCollection, RecordFilter(), kOldestFirst, toAliasTerm);
}

platform::Result<domain::AliasTerm> aliasTermRepository::Create(const platform::Context& ctx,
                                                                const domain::AliasTerm& term) {
  return createRecord(*client_, ctx, kCollection, fieldsOf(term), toAliasTerm);
}

platform::Result<domain::AliasTerm> aliasTermRepository::Update(const platform::Context& ctx,
                                                                const domain::AliasTerm& term) {
  return updateRecord(*client_, ctx, kCollection, term.ID, fieldsOf(term), toAliasTerm);
}

platform::Status aliasTermRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return deleteExisting(*client_, ctx, kCollection, id, ErrAliasTermNotFound);
}

}  // namespace pocketbase
