/*
 * Serves the alias term calls by handing each one to a shared record helper with the client, the
 * collection name and a converter. Going out, storedFields turns a term into the fields to write;
 * coming back, fromRecord turns a stored record into a term. Nothing is cached between calls, so
 * List asks the server afresh.
 */
#include "internal/repository/pocketbase/alias_term_repository.h"

#include "internal/repository/pocketbase/record_mapping.h"
#include "internal/repository/pocketbase/record_requests.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "alias_terms";

}  // namespace

platform::Result<std::vector<domain::AliasTerm>> aliasTermRepository::List(
    const platform::Context& ctx) {
  return listRecords(*client_, ctx, kCollection, RecordFilter(), kOldestFirst,
                     fromRecord<domain::AliasTerm>);
}

platform::Result<domain::AliasTerm> aliasTermRepository::Create(const platform::Context& ctx,
                                                                const domain::AliasTerm& term) {
  return createRecord(*client_, ctx, kCollection, storedFields(term),
                      fromRecord<domain::AliasTerm>);
}

platform::Result<domain::AliasTerm> aliasTermRepository::Update(const platform::Context& ctx,
                                                                const domain::AliasTerm& term) {
  // term.ID is passed on its own because it selects the record, while storedFields supplies the
  // values.
  return updateRecord(*client_, ctx, kCollection, term.ID, storedFields(term),
                      fromRecord<domain::AliasTerm>);
}

platform::Status aliasTermRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return deleteExisting(*client_, ctx, kCollection, id, ErrAliasTermNotFound);
}

}  // namespace pocketbase
