#pragma once

#include <memory>
#include <string>

#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/term_repository.h"

namespace pocketbase {

// A create whose anchor a stored term already carries: "term: anchor already held: <anchor>".
PLATFORM_NAMED_ERROR(ErrAnchorHeld, "term: anchor already held");

// The terms in the collection `i18n_terms` (anchor, domain, zh_cn, en_us, source, reviewed,
// content_hash, translate_status; id, created and updated from the server) and each domain's
// version in `i18n_sync_state` (domain, version). Every read fetches all matching records and
// filters or pages them here; text values in filters are quoted. Client errors are returned
// unchanged.
//
// A domain's version counts the successful creates and updates of its terms: the term's write
// and the raise of its domain's version go in one batch (one transaction), so no term is stored
// without its raise. The raise is the server's "version+" modifier inside that transaction, so
// concurrent raises from any number of threads or server processes are never lost. A term
// create carries an id chosen here: one whose answer was lost counts as done when that term is
// found stored.
class termRepository : public repository::TermRepository {
 public:
  explicit termRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Sends the eight fields; an empty anchor becomes "i18n_" and the Unix time in nanoseconds.
  // A given anchor that a stored term carries is refused with ErrAnchorHeld and the term is
  // not sent.
  platform::Result<domain::Term> Create(const platform::Context& ctx,
                                        const domain::Term& term) override;
  // As Create, under a record id derived from the domain and the text, so that of several
  // processes ensuring the same new text at once one creates the term and the others get it.
  // When that id holds a term whose text was changed since, a plain Create.
  platform::Result<domain::Term> CreateOnce(const platform::Context& ctx,
                                            const domain::Term& term) override;
  // The first record carrying the anchor; "term: not found: <anchor>" when none does.
  platform::Result<domain::Term> GetByAnchor(const platform::Context& ctx,
                                             const std::string& anchor) override;
  // The keyword (trimmed, lower-cased) is looked for in the Chinese text and the anchor, not
  // in the English text.
  platform::Result<domain::TermPage> List(const platform::Context& ctx,
                                          const domain::TermFilter& filter) override;
  // An empty domain selects the terms without a domain.
  platform::Result<std::vector<domain::Term>> ListByDomain(const platform::Context& ctx,
                                                           const std::string& domain) override;
  // Text and domain exactly as given; an empty domain matches only terms without one.
  platform::Result<std::optional<domain::Term>> MatchByZhCN(const platform::Context& ctx,
                                                            const std::string& text,
                                                            const std::string& domain) override;
  // MatchByZhCN of each value, with the values matched many to a request
  // (listMatchingAnyOf); the first error ends the call.
  platform::Result<repository::TermMatches> MatchByZhCNs(const platform::Context& ctx,
                                                         const std::vector<std::string>& values,
                                                         const std::string& domain) override;
  // The first sync record's version, 0 without one; `UpdatedAt` stays empty.
  platform::Result<domain::SyncState> SyncState(const platform::Context& ctx,
                                                const std::string& domain) override;
  // Overwrites the eight fields of the record `TermID` with the given values (empty texts and
  // a false `reviewed` included) and raises the version of the domain given in the update.
  platform::Result<domain::Term> Update(const platform::Context& ctx,
                                        const domain::Term& term) override;

 private:
  // Sends `write` (a batch request: the term's create or change) with the raise of `domain`'s
  // version in one batch: "version+" 1 on its sync record, or that record created at 1 when it
  // has none. When another writer created the record meanwhile (the unique index on `domain`
  // refuses the batch whole), the batch is sent once more as a raise. A create whose batch got
  // no answer counts as done when its term is found stored. The term's record as stored.
  platform::Result<Record> writeWithRaise(const platform::Context& ctx, bj::object write,
                                          const std::string& domain);
  // The terms meeting `filter`, oldest first.
  platform::Result<std::vector<domain::Term>> fetch(const platform::Context& ctx,
                                                    const RecordFilter& filter);

  std::shared_ptr<Client> client_;
};

// An i18n_terms record as a term: texts that are missing or not texts read as empty, only a
// JSON boolean counts for `reviewed`.
domain::Term toTerm(const Record& r);

}  // namespace pocketbase
