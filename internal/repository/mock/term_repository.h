#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/repository/mock/list_repository.h"
#include "internal/repository/term_repository.h"

namespace mock {

// Unknown term ids and anchors: "term: not found: <id>".
PLATFORM_NAMED_ERROR(ErrTermNotFound, "term: not found");

// The i18n dictionary of the development store: the terms in memory, mirrored to
// "terms.json" (read at construction from the data directory or the seed folders), and the
// per-domain update counters of "terms_sync.json" (read from the data directory only). One
// lock serialises every operation; the request context is not consulted.
//
// Created terms are numbered from a counter that starts at the number of terms read and
// rises on every create: "t<n>" with the anchor "i18n_<n + 100>", each filled only where the
// term has none. The counter moves on past any n whose identifier or anchor (the ones about
// to be filled) a stored term already holds, so generated identifiers and anchors never repeat.
//
// The version of a domain is the number of its terms: a create in the domain raises it, an
// update changes it only by moving a term between domains. The counters of "terms_sync.json"
// rise on every update and do not enter the version.
//
// Matching by Chinese text goes through an index of the first term of each trimmed text, per
// domain and over all domains, so a lookup costs nothing in the number of terms held.
class TermRepository : public repository::TermRepository {
 public:
  explicit TermRepository(std::string dataDir);

  // Fills, where empty: identifier, anchor, creation and update time (now) and the translate
  // status "pending". A given identifier or anchor that a stored term holds is refused. Every
  // create rewrites "terms.json"; the counters are not touched.
  platform::Result<domain::Term> Create(const platform::Context& ctx,
                                        const domain::Term& term) override;
  platform::Result<domain::Term> GetByAnchor(const platform::Context& ctx,
                                             const std::string& anchor) override;
  // Keyword: trimmed and lower-cased, searched in the lower-cased "zhCn anchor enUs" kept
  // beside each term.
  platform::Result<domain::TermPage> List(const platform::Context& ctx,
                                          const domain::TermFilter& filter) override;
  platform::Result<std::vector<domain::Term>> ListByDomain(const platform::Context& ctx,
                                                           const std::string& domain) override;
  // Scans hold the committed state they read, not copies of its terms.
  platform::Result<repository::TermDomainScan> ScanDomain(const platform::Context& ctx,
                                                          const std::string& domain) override;
  platform::Result<repository::TermPageScan> ScanPage(const platform::Context& ctx,
                                                      const domain::TermFilter& filter) override;
  // Texts compare trimmed; an empty domain matches terms of every domain.
  platform::Result<std::optional<domain::Term>> MatchByZhCN(const platform::Context& ctx,
                                                            const std::string& text,
                                                            const std::string& domain) override;
  // Keys are the trimmed values; empty values and terms with an empty text never match.
  platform::Result<repository::TermMatches> MatchByZhCNs(const platform::Context& ctx,
                                                         const std::vector<std::string>& values,
                                                         const std::string& domain) override;
  // Version: the number of terms whose domain equals `domain` exactly; updatedAt: now.
  platform::Result<domain::SyncState> SyncState(const platform::Context& ctx,
                                                const std::string& domain) override;
  // Merges into the stored term: empty texts of `term` keep the stored ones, `reviewed` is
  // taken as given, the update time becomes now. Raises the counter of the merged term's
  // domain ("model" when empty), then writes "terms_sync.json" and "terms.json". An unknown
  // identifier changes nothing.
  platform::Result<domain::Term> Update(const platform::Context& ctx,
                                        const domain::Term& term) override;
  // All of `work`'s creates and updates in one write of each file, or none of them.
  platform::Status Batch(
      const platform::Context& ctx,
      const std::function<platform::Status(repository::TermRepository& tx)>& work) override;

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A text (or anchor) to the position of the first term holding it.
  using TextIndex = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
  struct Indexes {
    std::unordered_map<std::string, TextIndex> byDomain;  // trimmed Chinese text, per domain
    TextIndex anyDomain;                                  // trimmed Chinese text, all domains
    TextIndex anchors;
    std::unordered_map<std::string, std::int64_t> domainSizes;  // terms per domain
  };
  // Kept in step with the terms of each state.
  struct Extra {
    std::shared_ptr<const std::map<std::string, std::int64_t>> counters =
        std::make_shared<std::map<std::string, std::int64_t>>();
    std::shared_ptr<const Indexes> indexes = std::make_shared<Indexes>();
  };
  using Terms = ListRepository<domain::Term, Extra>;

 private:
  Terms list_;
};

}  // namespace mock
