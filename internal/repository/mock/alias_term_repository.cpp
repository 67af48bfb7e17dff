/*
 * Serves the alias-term catalogue by forwarding each call to list_, which is built from a data
 * directory and the kAliases description. Results and errors pass through unchanged, so behaviour
 * specific to alias terms comes only from that description.
 */
#include "internal/repository/mock/alias_term_repository.h"

namespace mock {

namespace {

// The member pointer `id` tells the generic list code which field identifies a record, and
// `notFound` names the error that belongs to this catalogue.
const ListDescription<domain::AliasTerm> kAliases{
    .fileName = "aliases.json",
    .scope = "alias",
    .idPrefix = "alias-",
    .notFound = &ErrAliasNotFound,
    .id = &domain::AliasTerm::ID,
};

}  // namespace

AliasTermRepository::AliasTermRepository(std::string dataDir)
    : list_(std::move(dataDir), kAliases) {}

platform::Result<std::vector<domain::AliasTerm>> AliasTermRepository::List(
    const platform::Context& ctx) {
  return list_.List(ctx);
}

platform::Result<domain::AliasTerm> AliasTermRepository::Create(const platform::Context& ctx,
                                                                const domain::AliasTerm& term) {
  return list_.Create(ctx, term);
}

platform::Result<domain::AliasTerm> AliasTermRepository::Update(const platform::Context& ctx,
                                                                const domain::AliasTerm& term) {
  return list_.Update(ctx, term);
}

platform::Status AliasTermRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return list_.Delete(ctx, id);
}

}  // namespace mock
