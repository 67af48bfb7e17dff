#include "internal/repository/pocketbase/term_repository.h"

#include "internal/domain/model_filter.h"
#include "internal/platform/clock.h"
#include "internal/platform/quote.h"
#include "internal/platform/text.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kTerms = "i18n_terms";
constexpr std::string_view kSyncState = "i18n_sync_state";

std::string domainFilter(const std::string& domain) {
  return "domain = " + platform::quote(domain);
}

bj::value fieldsOf(const domain::Term& t) {
  return bj::object{{"anchor", t.Anchor},
                    {"domain", t.Domain},
                    {"zh_cn", t.ZhCN},
                    {"en_us", t.EnUS},
                    {"source", t.Source},
                    {"reviewed", t.Reviewed},
                    {"content_hash", t.ContentHash},
                    {"translate_status", t.TranslateStatus}};
}

}  // namespace

domain::Term toTerm(const Record& r) {
  domain::Term t;
  t.TermID = strVal(r, "id");
  t.Anchor = strVal(r, "anchor");
  t.Domain = strVal(r, "domain");
  t.ZhCN = strVal(r, "zh_cn");
  t.EnUS = strVal(r, "en_us");
  t.Source = strVal(r, "source");
  t.Reviewed = boolVal(r, "reviewed");
  t.ContentHash = strVal(r, "content_hash");
  t.TranslateStatus = strVal(r, "translate_status");
  t.CreatedAt = strVal(r, "created");
  t.UpdatedAt = strVal(r, "updated");
  return t;
}

platform::Result<std::vector<domain::Term>> termRepository::fetch(const platform::Context& ctx,
                                                                  const std::string& filter) {
  auto records = client_->ListAll(ctx, kTerms, filter);
  if (!records) return std::unexpected(records.error());
  std::vector<domain::Term> terms;
  terms.reserve(records->size());
  for (const auto& r : *records) terms.push_back(toTerm(r));
  return terms;
}

void termRepository::bumpVersion(const platform::Context& ctx, const std::string& domain) {
  auto records = client_->ListAll(ctx, kSyncState, domainFilter(domain));
  if (!records) return;
  if (records->empty()) {
    auto created = client_->Do(ctx, "POST", recordsPath(kSyncState),
                               bj::value(bj::object{{"domain", domain}, {"version", 1}}));
    if (created || !isNotUnique(created.error())) return;
    // Another writer created the domain's record meanwhile (one per domain): raise that one.
    records = client_->ListAll(ctx, kSyncState, domainFilter(domain));
    if (!records || records->empty()) return;
  }
  // The "+" modifier has the server add to the stored value, so raises from several threads
  // or server processes are never lost to a read-then-write.
  (void)client_->Do(ctx, "PATCH", recordPath(kSyncState, strVal(records->front(), "id")),
                    bj::value(bj::object{{"version+", 1}}));
}

platform::Result<domain::Term> termRepository::Create(const platform::Context& ctx,
                                                      const domain::Term& term) {
  domain::Term sent = term;
  if (sent.Anchor.empty())
    sent.Anchor = "i18n_" + std::to_string(platform::Time::now().unixNanos());
  auto rec = client_->Do(ctx, "POST", recordsPath(kTerms), fieldsOf(sent));
  if (!rec) return std::unexpected(rec.error());
  bumpVersion(ctx, sent.Domain);
  return toTerm(*rec);
}

platform::Result<domain::Term> termRepository::GetByAnchor(const platform::Context& ctx,
                                                           const std::string& anchor) {
  auto terms = fetch(ctx, "anchor = " + platform::quote(anchor));
  if (!terms) return std::unexpected(terms.error());
  if (terms->empty()) return platform::fail("term: not found: " + anchor);
  return std::move(terms->front());
}

platform::Result<domain::TermPage> termRepository::List(const platform::Context& ctx,
                                                        const domain::TermFilter& filter) {
  auto terms = fetch(ctx, filter.Domain.empty() ? std::string() : domainFilter(filter.Domain));
  if (!terms) return std::unexpected(terms.error());
  const std::string keyword = platform::text::toLower(platform::text::trimSpace(filter.Keyword));
  std::vector<domain::Term> kept;
  for (auto& t : *terms) {
    if (!keyword.empty() &&
        platform::text::toLower(t.ZhCN + " " + t.Anchor).find(keyword) == std::string::npos)
      continue;
    kept.push_back(std::move(t));
  }
  auto window = domain::pageWindow(kept.size(), filter.Page, filter.PageSize);
  domain::TermPage page;
  page.Total = static_cast<std::int64_t>(kept.size());
  page.Items.assign(std::make_move_iterator(kept.begin() + window.begin),
                    std::make_move_iterator(kept.begin() + window.end));
  return page;
}

platform::Result<std::vector<domain::Term>> termRepository::ListByDomain(
    const platform::Context& ctx, const std::string& domain) {
  return fetch(ctx, domainFilter(domain));
}

platform::Result<std::optional<domain::Term>> termRepository::MatchByZhCN(
    const platform::Context& ctx, const std::string& text, const std::string& domain) {
  auto records = client_->ListAll(
      ctx, kTerms, "zh_cn = " + platform::quote(text) + " && " + domainFilter(domain));
  if (!records) return std::unexpected(records.error());
  if (records->empty()) return std::optional<domain::Term>();
  return std::optional<domain::Term>(toTerm(records->front()));
}

platform::Result<repository::TermMatches> termRepository::MatchByZhCNs(
    const platform::Context& ctx, const std::vector<std::string>& values,
    const std::string& domain) {
  repository::TermMatches matches;
  for (const auto& value : values) {
    auto match = MatchByZhCN(ctx, value, domain);
    if (!match) return std::unexpected(match.error());
    if (*match) matches.insert_or_assign(value, std::move(**match));
  }
  return matches;
}

platform::Result<domain::SyncState> termRepository::SyncState(const platform::Context& ctx,
                                                              const std::string& domain) {
  auto records = client_->ListAll(ctx, kSyncState, domainFilter(domain));
  if (!records) return std::unexpected(records.error());
  domain::SyncState state;
  state.Domain = domain;
  state.Version = records->empty() ? 0 : intVal(records->front(), "version");
  return state;
}

platform::Result<domain::Term> termRepository::Update(const platform::Context& ctx,
                                                      const domain::Term& term) {
  auto rec = client_->Do(ctx, "PATCH", recordPath(kTerms, term.TermID), fieldsOf(term));
  if (!rec) return std::unexpected(rec.error());
  bumpVersion(ctx, term.Domain);
  return toTerm(*rec);
}

}  // namespace pocketbase
