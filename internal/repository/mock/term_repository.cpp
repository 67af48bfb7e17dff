/*
 * Serves a dictionary of terms from one list in memory, with lookup indexes and per-domain
 * counters carried beside each state of the list. Reads run on a committed state and changes on a
 * draft; the direct methods and those of a batch share the same free functions, so both follow the
 * same rules. Anchor and text lookups trust the positions in the indexes, so a create adds its
 * entry and an update that moves a term's domain, text or anchor rebuilds them in the same draft.
 */
#include "internal/repository/mock/term_repository.h"

#include <limits>

#include "internal/domain/model_filter.h"
#include "internal/platform/clock.h"
#include "internal/platform/log.h"
#include "internal/platform/text.h"

namespace mock {

namespace {

namespace bj = platform::json::bj;
using platform::text::trimSpace;
using Terms = TermRepository::Terms;
using View = Terms::View;
using Draft = Terms::Batch;
using Extra = TermRepository::Extra;
using Indexes = TermRepository::Indexes;
using Counters = std::map<std::string, std::int64_t>;

// Lower-cased with the same function `listing` applies to the keyword; if one side changed its
// folding, keywords would stop matching.
std::string searchText(const domain::Term& t) {
  return platform::text::toLower(t.ZhCN + " " + t.Anchor + " " + t.EnUS);
}

// Designated initialisers have to stay in the order in which ListDescription declares its fields.
// The prefix is the same "t" that `idOf` writes, so the two change together.
const ListDescription<domain::Term> kTerms{
    .fileName = "terms.json",
    .scope = "term",
    .idPrefix = "t",
    .notFound = &ErrTermNotFound,
    .id = &domain::Term::TermID,
    .searchText = &searchText,
};

constexpr const char* kSyncFile = "terms_sync.json";
constexpr std::int64_t kAnchorOffset = 100;

// The term store checks no request context: operations run under an empty name.
constexpr std::string_view kNoContextCheck;

std::string now() {
  return platform::formatRFC3339(platform::Time::now());
}

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::to_string(...).
std::string numbered(std::string_view prefix, std::int64_t n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

std::string idOf(std::int64_t n) {
  return numbered("t", n);
}

// A created term that lacks both gets its identifier and anchor from one number: n = 7 gives "t7"
// and "i18n_107".
std::string anchorOf(std::int64_t n) {
  return numbered("i18n_", n + kAnchorOffset);
}

// The counters of "terms_sync.json": an object of integers. Anything else leaves them empty.
Counters readCounters(const std::string& path) {
  bj::value v;
  if (!readJSON(path, v) || !v.is_object()) return {};
  Counters counters;
  for (const auto& [domain, count] : v.get_object()) {
    std::int64_t n = 0;
    // One value that does not decode also discards the counters already read, so the map is never
    // partly filled.
    if (!platform::json::decodeInto(count, n)) return {};
    counters[std::string(domain)] = n;
  }
  return counters;
}

// Callers pass positions in ascending order; the rule that the first term wins rests on that.
void indexOne(Indexes& idx, const domain::Term& t, std::size_t position) {
  // emplace keeps an existing entry: the first term of a text or anchor wins.
  idx.anchors.emplace(t.Anchor, position);
  // Counted before the return for blank texts, so a term without a Chinese text still adds to the
  // size of its domain.
  ++idx.domainSizes[t.Domain];
  std::string_view text = trimSpace(t.ZhCN);
  if (text.empty()) return;
  idx.byDomain[t.Domain].emplace(std::string(text), position);
  idx.anyDomain.emplace(std::string(text), position);
}

// Builds the indexes from nothing. With the texts "pump" and " pump " at positions 0 and 1, both
// trim to "pump" and the entry stays at 0.
std::shared_ptr<const Indexes> indexAll(const View& items) {
  auto idx = std::make_shared<Indexes>();
  for (std::size_t i = 0; i < items.size(); ++i) indexOne(*idx, items[i], i);
  return idx;
}

// The position of the first term of `domain` (any domain when empty) whose trimmed text is
// `trimmed` (not empty), or -1.
std::ptrdiff_t findText(const Indexes& idx, std::string_view trimmed, const std::string& domain) {
  const TermRepository::TextIndex* index = &idx.anyDomain;
  if (!domain.empty()) {
    // A domain that has no term with a text has no index of its own, which counts as not found.
    auto d = idx.byDomain.find(domain);
    if (d == idx.byDomain.end()) return -1;
    index = &d->second;
  }
  // TextHash and std::equal_to<> are transparent, so the lookup takes the string_view without
  // building a string.
  auto it = index->find(trimmed);
  return it == index->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

// ---- the operations, on a committed state (reads) or on a draft (changes) ----

platform::Result<domain::Term> getByAnchor(const View& items, const std::string& anchor) {
  // The anchor is compared exactly as given, neither trimmed nor lower-cased.
  const auto& anchors = items.extra().indexes->anchors;
  if (auto it = anchors.find(anchor); it != anchors.end()) return items[it->second];
  return std::unexpected(ErrTermNotFound.withText(ErrTermNotFound.message() + ": " + anchor));
}

// The positions of the terms a listing keeps, and the window of them on the filter's page.
struct Listing {
  std::vector<std::size_t> kept;
  domain::PageWindow window;
};

// Shared by List and ScanPage, so both select the same terms and the same page. A keyword of
// nothing but blanks counts as no keyword, and an empty domain in the filter keeps every domain.
Listing listing(const View& items, const domain::TermFilter& filter) {
  const std::string keyword = platform::text::toLower(trimSpace(filter.Keyword));
  std::vector<std::size_t> kept;
  if (!keyword.empty()) {
    // The search ignores domains, so its positions are narrowed to the filter's domain afterwards.
    kept = items.containing(keyword);
    if (!filter.Domain.empty())
      std::erase_if(kept, [&](std::size_t i) { return items[i].Domain != filter.Domain; });
  } else {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (filter.Domain.empty() || items[i].Domain == filter.Domain) kept.push_back(i);
  }
  // The window is cut from the filtered positions, and before `kept` is moved away, since it needs
  // their number.
  auto window = domain::pageWindow(kept.size(), filter.Page, filter.PageSize);
  return {std::move(kept), window};
}

platform::Result<domain::TermPage> listIn(const View& items, const domain::TermFilter& filter) {
  const Listing l = listing(items, filter);
  domain::TermPage page;
  page.Total = static_cast<std::int64_t>(l.kept.size());
  page.Items.reserve(l.window.end - l.window.begin);
  // The window counts within `kept`, not within the terms: with kept = {2, 5, 9} and a window from
  // 1 to 3, the page holds the terms at positions 5 and 9, while the total is 3.
  for (auto i = l.window.begin; i < l.window.end; ++i) page.Items.push_back(items[l.kept[i]]);
  return page;
}

// The domain has to be equal, so an empty one selects only terms without a domain; in `listing`
// and `matchOne` an empty domain means all of them.
std::vector<domain::Term> listByDomain(const View& items, const std::string& domain) {
  std::vector<domain::Term> out;
  for (const auto& t : items)
    if (t.Domain == domain) out.push_back(t);
  return out;
}

// No match is an empty optional, not an error. Of several terms with the same trimmed text, the
// one stored first is returned.
std::optional<domain::Term> matchOne(const View& items, const std::string& text,
                                     const std::string& domain) {
  const std::string_view wanted = trimSpace(text);
  if (!wanted.empty()) {
    auto at = findText(*items.extra().indexes, wanted, domain);
    if (at < 0) return std::nullopt;
    return items[static_cast<std::size_t>(at)];
  }
  // The index leaves out empty texts; a blank text matches a term with a blank one.
  for (const auto& t : items)
    if (trimSpace(t.ZhCN).empty() && (domain.empty() || t.Domain == domain)) return t;
  return std::nullopt;
}

// Values without a match are simply absent from the result, so it can be smaller than `values`.
repository::TermMatches matchMany(const View& items, const std::vector<std::string>& values,
                                  const std::string& domain) {
  repository::TermMatches found;
  for (const auto& value : values) {
    std::string_view text = trimSpace(value);
    if (text.empty()) continue;
    auto at = findText(*items.extra().indexes, text, domain);
    if (at < 0) continue;
    // Values that trim to the same text share one entry: "pump" and " pump " give the single key
    // "pump".
    found.try_emplace(std::string(text), items[static_cast<std::size_t>(at)]);
  }
  return found;
}

domain::SyncState syncState(const View& items, const std::string& domain) {
  domain::SyncState s;
  s.Domain = domain;
  const auto& sizes = items.extra().indexes->domainSizes;
  // A domain without terms has no entry, and the version then keeps its default.
  if (auto it = sizes.find(domain); it != sizes.end()) s.Version = it->second;
  s.UpdatedAt = now();
  return s;
}

// The first n >= `from` for which neither the identifier nor the anchor about to be filled
// is held by a stored term.
std::int64_t firstFreeNumber(const Draft& b, std::int64_t from, bool fillsId, bool fillsAnchor) {
  const auto& anchors = b.view().extra().indexes->anchors;
  std::int64_t n = from;
  // When neither is to be filled, `from` comes back unchanged. Otherwise the loop ends because
  // only finitely many numbers can be taken.
  while ((fillsId && b.indexOf(idOf(n)) >= 0) || (fillsAnchor && anchors.contains(anchorOf(n))))
    ++n;
  return n;
}

platform::Result<domain::Term> createIn(Draft& b, const domain::Term& term) {
  domain::Term stored = term;
  // Both refusals come before the counter is raised, so a refused create leaves the draft as it
  // was.
  if (!stored.TermID.empty() && b.indexOf(stored.TermID) >= 0)
    return std::unexpected(b.held(stored.TermID));
  if (!stored.Anchor.empty() && b.view().extra().indexes->anchors.contains(stored.Anchor))
    return std::unexpected(b.held(stored.Anchor));
  b.raiseCounter();
  // With the counter raised to 4 and "t4" held, n becomes 5, and the loop below lifts the counter
  // to 5 as well. Without that catch-up the counter would lag behind the numbers given out.
  const std::int64_t n =
      firstFreeNumber(b, b.counter(), stored.TermID.empty(), stored.Anchor.empty());
  while (b.counter() < n) b.raiseCounter();
  if (stored.TermID.empty()) stored.TermID = idOf(n);
  if (stored.Anchor.empty()) stored.Anchor = anchorOf(n);
  // Taken once, so that a creation and update time filled here are identical.
  const std::string stamp = now();
  if (stored.CreatedAt.empty()) stored.CreatedAt = stamp;
  if (stored.UpdatedAt.empty()) stored.UpdatedAt = stamp;
  if (stored.TranslateStatus.empty()) stored.TranslateStatus = domain::kTranslatePending;
  // Read before the push, while the size is still the position the new term is about to take.
  const std::size_t position = b.size();
  if (auto st = b.push(stored); !st) return std::unexpected(st.error());
  // An appended term comes after all others, so adding one entry is enough: texts and anchors
  // already indexed keep their earlier position. This runs only after the push succeeded.
  indexOne(ownedCopy(b.extra().indexes), stored, position);
  return stored;
}

// Changes the draft only once the identifier is found. The returned term is the merged one, not
// the argument.
platform::Result<domain::Term> updateIn(Draft& b, const domain::Term& term) {
  auto at = b.indexOf(term.TermID);
  if (at < 0) return std::unexpected(b.notFound(term.TermID));
  const auto i = static_cast<std::size_t>(at);
  const domain::Term& stored = b[i];
  domain::Term merged = term;
  // A stored "pump" survives an update whose text is empty, so an update cannot clear these
  // fields. A text field added to Term needs an entry here to be kept the same way.
  for (auto field : {&domain::Term::Anchor, &domain::Term::Domain, &domain::Term::ZhCN,
                     &domain::Term::Source, &domain::Term::CreatedAt, &domain::Term::EnUS,
                     &domain::Term::ContentHash, &domain::Term::TranslateStatus})
    if ((merged.*field).empty()) merged.*field = stored.*field;
  merged.UpdatedAt = now();
  // Compared before the replace, because `stored` refers to the record in the draft that the
  // replace overwrites.
  const bool moved = merged.Domain != stored.Domain ||
                     trimSpace(merged.ZhCN) != trimSpace(stored.ZhCN) ||
                     merged.Anchor != stored.Anchor;
  b.replace(i, merged);
  // A full rebuild, because a term that gives up a text may leave it to a later term, which a
  // single entry cannot tell. It follows the replace so that the view already shows the merged
  // term.
  if (moved) b.extra().indexes = indexAll(b.view());

  // The counter belongs to the domain after the merge, so a term that changes domain counts for
  // the new one. A domain updated for the first time starts from 0 and goes to 1.
  std::int64_t& counter = ownedCopy(
      b.extra().counters)[merged.Domain.empty() ? domain::kTermDomainModel : merged.Domain];
  // Stops at the largest value, since overflow of a signed integer is undefined.
  if (counter < std::numeric_limits<std::int64_t>::max()) ++counter;
  return merged;
}

// The dictionary inside one unit: reads see the unit's changes, changes go to its draft.
class Unit : public repository::TermRepository {
 public:
  // Keeps only a reference, so a unit must not outlive the draft it is given.
  explicit Unit(Draft& b) : b_(b) {}

  platform::Result<domain::Term> Create(const platform::Context&,
                                        const domain::Term& term) override {
    return createIn(b_, term);
  }
  platform::Result<domain::Term> GetByAnchor(const platform::Context&,
                                             const std::string& anchor) override {
    return getByAnchor(b_.view(), anchor);
  }
  platform::Result<domain::TermPage> List(const platform::Context&,
                                          const domain::TermFilter& filter) override {
    return listIn(b_.view(), filter);
  }
  platform::Result<std::vector<domain::Term>> ListByDomain(const platform::Context&,
                                                           const std::string& domain) override {
    return listByDomain(b_.view(), domain);
  }
  platform::Result<std::optional<domain::Term>> MatchByZhCN(const platform::Context&,
                                                            const std::string& text,
                                                            const std::string& domain) override {
    // Finds terms created or updated earlier in the unit because `createIn` and `updateIn` keep
    // the draft's indexes in step.
    return matchOne(b_.view(), text, domain);
  }
  platform::Result<repository::TermMatches> MatchByZhCNs(const platform::Context&,
                                                         const std::vector<std::string>& values,
                                                         const std::string& domain) override {
    return matchMany(b_.view(), values, domain);
  }
  platform::Result<domain::SyncState> SyncState(const platform::Context&,
                                                const std::string& domain) override {
    return syncState(b_.view(), domain);
  }
  platform::Result<domain::Term> Update(const platform::Context&,
                                        const domain::Term& term) override {
    return updateIn(b_, term);
  }

 private:
  Draft& b_;
};

}  // namespace

// The first function builds the extra state from the terms read, the second saves it. Each
// captures its path by value, as `dataDir` ends with the constructor.
TermRepository::TermRepository(std::string dataDir)
    : list_(
          dataDir, kTerms,
          [syncPath = dataWritePath(dataDir, kSyncFile)](const View& items, Extra& extra) {
            extra.counters = std::make_shared<Counters>(readCounters(syncPath));
            extra.indexes = indexAll(items);
          },
          // The counters go first, and only when a change raised them; "terms.json" follows.
          [syncPath = dataWritePath(dataDir, kSyncFile)](const Extra& next,
                                                         const Extra& before) -> platform::Status {
            // Compares the pointers, not the contents. A create leaves the counters' pointer alone
            // and so skips this file; code that raises a counter has to put a different map there,
            // or the new value is not written.
            if (next.counters == before.counters) return {};
            bj::object o;
            for (const auto& [domain, count] : *next.counters) o.emplace(domain, count);
            return saveJSON(syncPath, bj::value(std::move(o)));
          }) {}

platform::Result<domain::Term> TermRepository::Create(const platform::Context& ctx,
                                                      const domain::Term& term) {
  return list_.change(ctx, kNoContextCheck, [&](Draft& b) -> platform::Result<domain::Term> {
    return createIn(b, term);
  });
}

platform::Result<domain::Term> TermRepository::GetByAnchor(const platform::Context& ctx,
                                                           const std::string& anchor) {
  return list_.read(ctx, kNoContextCheck, [&](const View& items) -> platform::Result<domain::Term> {
    return getByAnchor(items, anchor);
  });
}

platform::Result<domain::TermPage> TermRepository::List(const platform::Context& ctx,
                                                        const domain::TermFilter& filter) {
  return list_.read(ctx, kNoContextCheck,
                    [&](const View& items) -> platform::Result<domain::TermPage> {
                      return listIn(items, filter);
                    });
}

platform::Result<std::vector<domain::Term>> TermRepository::ListByDomain(
    const platform::Context& ctx, const std::string& domain) {
  return list_.read(ctx, kNoContextCheck,
                    [&](const View& items) -> platform::Result<std::vector<domain::Term>> {
                      return listByDomain(items, domain);
                    });
}

platform::Result<repository::TermDomainScan> TermRepository::ScanDomain(
    const platform::Context& ctx, const std::string& domain) {
  auto state = list_.hold(ctx, kNoContextCheck);
  if (!state) return std::unexpected(state.error());
  const View items = list_.view(**state);
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].Domain == domain) positions.push_back(i);
  // The version and the positions come from the one held state, so they agree with each other.
  // Braces evaluate from left to right, so the version is read through `items` before the state is
  // moved into the scan.
  return repository::TermDomainScan{syncState(items, domain).Version,
                                    list_.scan(std::move(*state), std::move(positions))};
}

platform::Result<repository::TermPageScan> TermRepository::ScanPage(
    const platform::Context& ctx, const domain::TermFilter& filter) {
  auto state = list_.hold(ctx, kNoContextCheck);
  if (!state) return std::unexpected(state.error());
  const Listing l = listing(list_.view(**state), filter);
  // `l.kept` is passed without std::move because the total that follows still reads its size. That
  // total counts all matches, not just those of the page.
  return repository::TermPageScan{
      list_.scan(std::move(*state), l.kept, l.window.begin, l.window.end),
      static_cast<std::int64_t>(l.kept.size())};
}

platform::Result<std::optional<domain::Term>> TermRepository::MatchByZhCN(
    const platform::Context& ctx, const std::string& text, const std::string& domain) {
  return list_.read(ctx, kNoContextCheck,
                    [&](const View& items) -> platform::Result<std::optional<domain::Term>> {
                      return matchOne(items, text, domain);
                    });
}

platform::Result<repository::TermMatches> TermRepository::MatchByZhCNs(
    const platform::Context& ctx, const std::vector<std::string>& values,
    const std::string& domain) {
  // All values are looked up in a single read, so the matches come from the same state.
  return list_.read(ctx, kNoContextCheck,
                    [&](const View& items) -> platform::Result<repository::TermMatches> {
                      return matchMany(items, values, domain);
                    });
}

platform::Result<domain::SyncState> TermRepository::SyncState(const platform::Context& ctx,
                                                              const std::string& domain) {
  return list_.read(ctx, kNoContextCheck,
                    [&](const View& items) -> platform::Result<domain::SyncState> {
                      return syncState(items, domain);
                    });
}

platform::Result<domain::Term> TermRepository::Update(const platform::Context& ctx,
                                                      const domain::Term& term) {
  return list_.change(ctx, kNoContextCheck, [&](Draft& b) -> platform::Result<domain::Term> {
    return updateIn(b, term);
  });
}

platform::Status TermRepository::Batch(
    const platform::Context& ctx,
    const std::function<platform::Status(repository::TermRepository& tx)>& work) {
  return list_.changeAll(ctx, kNoContextCheck, [&](Draft& b) -> platform::Status {
    // The unit lives only for this call, so `work` must not keep the reference it receives. The
    // status `work` returns is passed on as the outcome of the change.
    Unit unit(b);
    return work(unit);
  });
}

}  // namespace mock
