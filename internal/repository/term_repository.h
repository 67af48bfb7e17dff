#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/term.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// Terms by the Chinese text they matched; iterated in byte order of the texts.
using TermMatches = std::map<std::string, domain::Term>;

using TermScan = Scan<domain::Term>;

// The terms of a domain and the domain's version, read together.
struct TermDomainScan {
  std::int64_t Version = 0;
  std::shared_ptr<const TermScan> Terms;
};

using TermPageScan = PageScan<domain::Term>;

// The i18n dictionary. Every operation takes the request context and returns its error as a
// value; implementations serialise their own operations, are safe to call from any thread and
// hand out copies. What a domain's version counts is the store's own (the number of the
// domain's terms, or a counter raised by every create and update); it changes whenever a term
// is created in the domain and never goes below 0.
class TermRepository {
 public:
  virtual ~TermRepository() = default;

  // Stores a new term; assigns `TermID`, and `Anchor` when it is empty. Returns the stored
  // term.
  virtual platform::Result<domain::Term> Create(const platform::Context& ctx,
                                                const domain::Term& term) = 0;
  // Create for a term that must exist once per text and domain (an import's missing term):
  // of several calls for one text and domain at once, from any process, one creates the term
  // and the others return it. Callers look the text up first; within one process they are
  // kept apart by the term service, which is all a store of one process needs.
  virtual platform::Result<domain::Term> CreateOnce(const platform::Context& ctx,
                                                    const domain::Term& term) {
    return Create(ctx, term);
  }
  // The first term carrying `anchor`, or a not-found error. Nothing in the server calls it.
  virtual platform::Result<domain::Term> GetByAnchor(const platform::Context& ctx,
                                                     const std::string& anchor) = 0;
  // The terms of the filter's domain (all domains when empty) whose texts contain the
  // keyword, cut to one page (page below 1 is 1, page size below 1 is 20); the total counts
  // every kept term.
  virtual platform::Result<domain::TermPage> List(const platform::Context& ctx,
                                                  const domain::TermFilter& filter) = 0;
  // Every term whose domain equals `domain` exactly, in the store's order.
  virtual platform::Result<std::vector<domain::Term>> ListByDomain(const platform::Context& ctx,
                                                                   const std::string& domain) = 0;
  // What ListByDomain gives, with the domain's version read at the same moment. This default
  // reads the version and then copies of the terms.
  virtual platform::Result<TermDomainScan> ScanDomain(const platform::Context& ctx,
                                                      const std::string& domain);
  // What List gives, as a scan. This default holds copies of the page's terms.
  virtual platform::Result<TermPageScan> ScanPage(const platform::Context& ctx,
                                                  const domain::TermFilter& filter) {
    return pageScanOf(List(ctx, filter));
  }
  // The first term of `domain` whose Chinese text equals `text`; nothing (not an error) when
  // none does.
  virtual platform::Result<std::optional<domain::Term>> MatchByZhCN(const platform::Context& ctx,
                                                                    const std::string& text,
                                                                    const std::string& domain) = 0;
  // One entry per given text that matches a term of `domain`; texts without a match are
  // absent.
  virtual platform::Result<TermMatches> MatchByZhCNs(const platform::Context& ctx,
                                                     const std::vector<std::string>& values,
                                                     const std::string& domain) = 0;
  // The domain's current version.
  virtual platform::Result<domain::SyncState> SyncState(const platform::Context& ctx,
                                                        const std::string& domain) = 0;
  // Changes the stored term with `term.TermID`; an unknown identifier is an error. Returns the
  // stored term.
  virtual platform::Result<domain::Term> Update(const platform::Context& ctx,
                                                const domain::Term& term) = 0;
  // Runs `work` on a view of the dictionary whose changes form one unit; inside it every
  // operation sees the changes made before it. A store that keeps the dictionary in files
  // (the development store) keeps every change `work` made in one write of each file, or none
  // of them when `work` fails or a write does; other stores apply each change as it is made,
  // which is what this default does. Returns work's failure or the store's.
  virtual platform::Status Batch(const platform::Context& ctx,
                                 const std::function<platform::Status(TermRepository& tx)>& work) {
    (void)ctx;
    return work(*this);
  }
};

}  // namespace repository
