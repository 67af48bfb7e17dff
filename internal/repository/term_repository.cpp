#include "internal/repository/term_repository.h"

#include <utility>
#include <vector>

namespace repository {

namespace {

// A scan over copies of its terms, for stores that have no state to hold.
class CopiedTerms : public TermScan {
 public:
  explicit CopiedTerms(std::vector<domain::Term> terms) : terms_(std::move(terms)) {}
  std::size_t size() const override { return terms_.size(); }
  const domain::Term* next(std::size_t& cursor) const override {
    return cursor < terms_.size() ? &terms_[cursor++] : nullptr;
  }

 private:
  std::vector<domain::Term> terms_;
};

}  // namespace

platform::Result<TermDomainScan> TermRepository::ScanDomain(const platform::Context& ctx,
                                                            const std::string& domain) {
  auto state = SyncState(ctx, domain);
  if (!state) return std::unexpected(state.error());
  auto terms = ListByDomain(ctx, domain);
  if (!terms) return std::unexpected(terms.error());
  return TermDomainScan{state->Version, std::make_shared<CopiedTerms>(std::move(*terms))};
}

platform::Result<TermPageScan> TermRepository::ScanPage(const platform::Context& ctx,
                                                        const domain::TermFilter& filter) {
  auto page = List(ctx, filter);
  if (!page) return std::unexpected(page.error());
  return TermPageScan{std::make_shared<CopiedTerms>(std::move(page->Items)), page->Total};
}

}  // namespace repository
