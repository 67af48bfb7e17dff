/*
 * Builds a domain's scan from two reads, stopping at the first error.
 */
#include "internal/repository/term_repository.h"

#include <utility>

namespace repository {

platform::Result<TermDomainScan> TermRepository::ScanDomain(const platform::Context& ctx,
                                                            const std::string& domain) {
  // Reading the version first means a term created between the two reads leaves an older version
  // here, so a later comparison still shows a change.
  auto state = SyncState(ctx, domain);
  if (!state) return std::unexpected(state.error());
  auto terms = ListByDomain(ctx, domain);
  if (!terms) return std::unexpected(terms.error());
  return TermDomainScan{state->Version,
                        std::make_shared<CopiedScan<domain::Term>>(std::move(*terms))};
}

}  // namespace repository
