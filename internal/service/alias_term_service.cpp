/*
 * Fills in missing fields of a term before handing it to the repository, whose result or error
 * goes back unchanged.
 */
#include "internal/service/alias_term_service.h"

namespace service {

namespace {

void applyDefaults(domain::AliasTerm& term) {
  if (!term.TypeRange) term.TypeRange.emplace();
  // So an Update with an empty status sends "draft", not a request to keep the stored one.
  if (term.Status.empty()) term.Status = "draft";
}

}  // namespace

platform::Result<domain::AliasTerm> AliasTermService::Create(const platform::Context& ctx,
                                                             domain::AliasTerm term) const {
  applyDefaults(term);
  return repo_->Create(ctx, term);
}

platform::Result<domain::AliasTerm> AliasTermService::Update(const platform::Context& ctx,
                                                             domain::AliasTerm term) const {
  applyDefaults(term);
  return repo_->Update(ctx, term);
}

}  // namespace service
