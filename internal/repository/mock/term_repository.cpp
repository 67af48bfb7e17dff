#include "internal/repository/mock/term_repository.h"

#include <limits>
#include <unordered_set>

#include "internal/domain/model_filter.h"
#include "internal/platform/clock.h"
#include "internal/platform/log.h"
#include "internal/platform/text.h"

namespace mock {

namespace {

namespace bj = platform::json::bj;
using platform::text::trimSpace;

const ListDescription<domain::Term> kTerms{
    .fileName = "terms.json",
    .scope = "term",
    .idPrefix = "t",
    .notFound = &ErrTermNotFound,
    .id = &domain::Term::TermID,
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

std::string anchorOf(std::int64_t n) {
  return numbered("i18n_", n + kAnchorOffset);
}

// The counters of "terms_sync.json": an object of integers. Anything else leaves them empty.
std::map<std::string, std::int64_t> readCounters(const std::string& path) {
  bj::value v;
  if (!readJSON(path, v) || !v.is_object()) return {};
  std::map<std::string, std::int64_t> counters;
  for (const auto& [domain, count] : v.get_object()) {
    std::int64_t n = 0;
    if (!platform::json::decodeInto(count, n)) return {};
    counters[std::string(domain)] = n;
  }
  return counters;
}

// The first n >= `from` for which neither the identifier nor the anchor about to be filled
// is held by a stored term.
std::int64_t firstFreeNumber(const std::vector<domain::Term>& items, std::int64_t from,
                             bool fillsId, bool fillsAnchor) {
  std::unordered_set<std::string_view> ids, anchors;
  for (const auto& t : items) {
    if (fillsId) ids.insert(t.TermID);
    if (fillsAnchor) anchors.insert(t.Anchor);
  }
  std::int64_t n = from;
  while ((fillsId && ids.contains(idOf(n))) || (fillsAnchor && anchors.contains(anchorOf(n)))) ++n;
  return n;
}

}  // namespace

TermRepository::TermRepository(std::string dataDir)
    : list_(dataDir, kTerms), syncPath_(dataWritePath(dataDir, kSyncFile)) {
  counters_ = readCounters(syncPath_);
  // Nothing else can reach the store while it is being built.
  list_.read(platform::Context(), kNoContextCheck, [&](const Terms& items) -> platform::Status {
    indexAll(items);
    return {};
  });
}

void TermRepository::indexAll(const Terms& items) {
  byDomain_.clear();
  anyDomain_.clear();
  for (std::size_t i = 0; i < items.size(); ++i) indexOne(items[i], i);
}

void TermRepository::indexOne(const domain::Term& t, std::size_t position) {
  std::string_view text = trimSpace(t.ZhCN);
  if (text.empty()) return;
  // emplace keeps an existing entry: the first term of a text wins.
  byDomain_[t.Domain].emplace(std::string(text), position);
  anyDomain_.emplace(std::string(text), position);
}

std::ptrdiff_t TermRepository::findText(std::string_view trimmed, const std::string& domain) const {
  const TextIndex* index = &anyDomain_;
  if (!domain.empty()) {
    auto d = byDomain_.find(domain);
    if (d == byDomain_.end()) return -1;
    index = &d->second;
  }
  auto it = index->find(trimmed);
  return it == index->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

void TermRepository::saveCounters() const {
  bj::object o;
  for (const auto& [domain, count] : counters_) o.emplace(domain, count);
  if (auto st = saveJSON(syncPath_, bj::value(std::move(o))); !st)
    platform::logLine(st.error().message() + " (the change is kept in memory)");
}

platform::Result<domain::Term> TermRepository::Create(const platform::Context& ctx,
                                                      const domain::Term& term) {
  return list_.change(ctx, kNoContextCheck, [&](Batch& b) -> platform::Result<domain::Term> {
    domain::Term stored = term;
    b.raiseCounter();
    const std::int64_t n =
        firstFreeNumber(b.items, b.counter(), stored.TermID.empty(), stored.Anchor.empty());
    while (b.counter() < n) b.raiseCounter();
    if (stored.TermID.empty()) stored.TermID = idOf(n);
    if (stored.Anchor.empty()) stored.Anchor = anchorOf(n);
    const std::string stamp = now();
    if (stored.CreatedAt.empty()) stored.CreatedAt = stamp;
    if (stored.UpdatedAt.empty()) stored.UpdatedAt = stamp;
    if (stored.TranslateStatus.empty()) stored.TranslateStatus = domain::kTranslatePending;
    b.items.push_back(stored);
    indexOne(stored, b.items.size() - 1);
    return stored;
  });
}

platform::Result<domain::Term> TermRepository::GetByAnchor(const platform::Context& ctx,
                                                           const std::string& anchor) {
  return list_.read(
      ctx, kNoContextCheck, [&](const Terms& items) -> platform::Result<domain::Term> {
        for (const auto& t : items)
          if (t.Anchor == anchor) return t;
        return std::unexpected(ErrTermNotFound.withText(ErrTermNotFound.message() + ": " + anchor));
      });
}

platform::Result<domain::TermPage> TermRepository::List(const platform::Context& ctx,
                                                        const domain::TermFilter& filter) {
  const std::string keyword = platform::text::toLower(trimSpace(filter.Keyword));
  return list_.read(ctx, kNoContextCheck,
                    [&](const Terms& items) -> platform::Result<domain::TermPage> {
                      std::vector<const domain::Term*> kept;
                      std::string haystack;
                      for (const auto& t : items) {
                        if (!filter.Domain.empty() && t.Domain != filter.Domain) continue;
                        if (!keyword.empty()) {
                          haystack = t.ZhCN + " " + t.Anchor + " " + t.EnUS;
                          if (platform::text::toLower(haystack).find(keyword) == std::string::npos)
                            continue;
                        }
                        kept.push_back(&t);
                      }
                      auto w = domain::pageWindow(kept.size(), filter.Page, filter.PageSize);
                      domain::TermPage page;
                      page.Total = static_cast<std::int64_t>(kept.size());
                      page.Items.reserve(w.end - w.begin);
                      for (auto i = w.begin; i < w.end; ++i) page.Items.push_back(*kept[i]);
                      return page;
                    });
}

platform::Result<std::vector<domain::Term>> TermRepository::ListByDomain(
    const platform::Context& ctx, const std::string& domain) {
  return list_.read(ctx, kNoContextCheck,
                    [&](const Terms& items) -> platform::Result<std::vector<domain::Term>> {
                      std::vector<domain::Term> out;
                      for (const auto& t : items)
                        if (t.Domain == domain) out.push_back(t);
                      return out;
                    });
}

platform::Result<std::optional<domain::Term>> TermRepository::MatchByZhCN(
    const platform::Context& ctx, const std::string& text, const std::string& domain) {
  const std::string_view wanted = trimSpace(text);
  return list_.read(ctx, kNoContextCheck,
                    [&](const Terms& items) -> platform::Result<std::optional<domain::Term>> {
                      if (!wanted.empty()) {
                        auto at = findText(wanted, domain);
                        if (at < 0) return std::nullopt;
                        return items[static_cast<std::size_t>(at)];
                      }
                      // The index leaves out empty texts; a blank text matches a term with a blank
                      // one.
                      for (const auto& t : items)
                        if (trimSpace(t.ZhCN).empty() && (domain.empty() || t.Domain == domain))
                          return t;
                      return std::nullopt;
                    });
}

platform::Result<repository::TermMatches> TermRepository::MatchByZhCNs(
    const platform::Context& ctx, const std::vector<std::string>& values,
    const std::string& domain) {
  return list_.read(ctx, kNoContextCheck,
                    [&](const Terms& items) -> platform::Result<repository::TermMatches> {
                      repository::TermMatches found;
                      for (const auto& value : values) {
                        std::string_view text = trimSpace(value);
                        if (text.empty()) continue;
                        auto at = findText(text, domain);
                        if (at < 0) continue;
                        found.try_emplace(std::string(text), items[static_cast<std::size_t>(at)]);
                      }
                      return found;
                    });
}

platform::Result<domain::SyncState> TermRepository::SyncState(const platform::Context& ctx,
                                                              const std::string& domain) {
  return list_.read(ctx, kNoContextCheck,
                    [&](const Terms& items) -> platform::Result<domain::SyncState> {
                      domain::SyncState s;
                      s.Domain = domain;
                      for (const auto& t : items) s.Version += t.Domain == domain;
                      s.UpdatedAt = now();
                      return s;
                    });
}

platform::Result<domain::Term> TermRepository::Update(const platform::Context& ctx,
                                                      const domain::Term& term) {
  return list_.change(ctx, kNoContextCheck, [&](Batch& b) -> platform::Result<domain::Term> {
    domain::Term* stored = b.find(term.TermID);
    if (stored == nullptr) return std::unexpected(b.notFound(term.TermID));
    domain::Term merged = term;
    for (auto field : {&domain::Term::Anchor, &domain::Term::Domain, &domain::Term::ZhCN,
                       &domain::Term::Source, &domain::Term::CreatedAt, &domain::Term::EnUS,
                       &domain::Term::ContentHash, &domain::Term::TranslateStatus})
      if ((merged.*field).empty()) merged.*field = (*stored).*field;
    merged.UpdatedAt = now();
    const bool moved =
        merged.Domain != stored->Domain || trimSpace(merged.ZhCN) != trimSpace(stored->ZhCN);
    *stored = merged;
    if (moved) indexAll(b.items);

    std::int64_t& counter =
        counters_[merged.Domain.empty() ? domain::kTermDomainModel : merged.Domain];
    if (counter < std::numeric_limits<std::int64_t>::max()) ++counter;
    // The counters go first; "terms.json" follows when the change is persisted.
    saveCounters();
    return merged;
  });
}

}  // namespace mock
