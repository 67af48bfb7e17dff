#pragma once

#include <memory>

#include "internal/platform/error.h"
#include "internal/repository/alias_term_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// Delete of an alias term the server cannot fetch: "alias_term: not found: <id>".
PLATFORM_NAMED_ERROR(ErrAliasTermNotFound, "alias_term: not found");

// The alias terms in the collection `alias_terms`, each field stored as its description says
// (domain/alias_term.h, record_mapping.h; the record id is the term id). Keeps no state besides
// the client; client errors are returned unchanged.
class aliasTermRepository : public repository::AliasTermRepository {
 public:
  explicit aliasTermRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Every record in the server's order.
  platform::Result<std::vector<domain::AliasTerm>> List(const platform::Context& ctx) override;
  // A new record of every field as given (any id is ignored: the server assigns one).
  platform::Result<domain::AliasTerm> Create(const platform::Context& ctx,
                                             const domain::AliasTerm& term) override;
  // Every field of the record `term.ID` as given, empty values included; an unknown id is
  // the server's not-found answer.
  platform::Result<domain::AliasTerm> Update(const platform::Context& ctx,
                                             const domain::AliasTerm& term) override;
  // Fetches the record first: ErrAliasTermNotFound when that fails for any reason, else the
  // delete request's outcome.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace pocketbase
