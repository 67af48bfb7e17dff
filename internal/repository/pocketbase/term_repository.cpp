#include "internal/repository/pocketbase/term_repository.h"

#include "internal/domain/model_filter.h"
#include "internal/platform/clock.h"
#include "internal/platform/crypto.h"
#include "internal/platform/text.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kTerms = "i18n_terms";
constexpr std::string_view kSyncState = "i18n_sync_state";

RecordFilter inDomain(const std::string& domain) {
  return RecordFilter().text("domain", domain);
}

// The record id a term ensured for `text` in `domain` is created under: 15 characters of
// a-z0-9 (PocketBase's default id pattern) from their SHA-256, so that every process ensuring
// the same text creates the same record and SQLite's primary key lets only one create it.
std::string ensuredTermId(const std::string& domain, const std::string& text) {
  const auto digest = platform::crypto::sha256(domain + '\0' + text);
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id;
  for (std::size_t i = 0; i < 15; ++i) id += kAlphabet[digest[i] % kAlphabet.size()];
  return id;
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
                                                                  const RecordFilter& filter) {
  auto records = listMatching(*client_, ctx, kTerms, filter, kOldestFirst);
  if (!records) return std::unexpected(records.error());
  std::vector<domain::Term> terms;
  terms.reserve(records->size());
  for (const auto& r : *records) terms.push_back(toTerm(r));
  return terms;
}

void termRepository::bumpVersion(const platform::Context& ctx, const std::string& domain) {
  auto records = listMatching(*client_, ctx, kSyncState, inDomain(domain), kOldestFirst);
  if (!records) return;
  if (records->empty()) {
    auto created = client_->Do(ctx, "POST", recordsPath(kSyncState),
                               bj::value(bj::object{{"domain", domain}, {"version", 1}}));
    if (created || !isNotUnique(created.error())) return;
    // Another writer created the domain's record meanwhile (one per domain): raise that one.
    records = listMatching(*client_, ctx, kSyncState, inDomain(domain), kOldestFirst);
    if (!records || records->empty()) return;
  }
  // PocketBase resolves "version+" against the record it read before the write, outside any
  // transaction (apis/record_crud.go, recordUpdate; core/field_number.go, addValue), so two
  // raises sent alone can both write N+1. In a batch the read and the write share one
  // transaction on its single writing connection (apis/batch.go; core/db_tx.go).
  bj::value raise(bj::object{{"version+", 1}});
  (void)atomicChange(*client_, ctx, "PATCH", recordPath(kSyncState, strVal(records->front(), "id")),
                     &raise);
}

platform::Result<domain::Term> termRepository::Create(const platform::Context& ctx,
                                                      const domain::Term& term) {
  domain::Term sent = term;
  if (sent.Anchor.empty()) {
    sent.Anchor = "i18n_" + std::to_string(platform::Time::now().unixNanos());
  } else {
    // The anchor identifies the term: a given one that a stored term carries is refused.
    auto holders = fetch(ctx, RecordFilter().text("anchor", sent.Anchor));
    if (!holders) return std::unexpected(holders.error());
    if (!holders->empty())
      return std::unexpected(ErrAnchorHeld.withText(ErrAnchorHeld.message() + ": " + sent.Anchor));
  }
  auto rec = client_->Do(ctx, "POST", recordsPath(kTerms), fieldsOf(sent));
  if (!rec) return std::unexpected(rec.error());
  bumpVersion(ctx, sent.Domain);
  return toTerm(*rec);
}

platform::Result<domain::Term> termRepository::CreateOnce(const platform::Context& ctx,
                                                          const domain::Term& term) {
  domain::Term sent = term;
  if (sent.Anchor.empty())
    sent.Anchor = "i18n_" + std::to_string(platform::Time::now().unixNanos());
  const std::string id = ensuredTermId(sent.Domain, sent.ZhCN);
  bj::value fields = fieldsOf(sent);
  fields.get_object()["id"] = id;
  auto rec = client_->Do(ctx, "POST", recordsPath(kTerms), fields);
  if (rec) {
    bumpVersion(ctx, sent.Domain);
    return toTerm(*rec);
  }
  // Refused: most likely another process created the same record first (the primary key's
  // UNIQUE constraint: 400 "Failed to create record.", apis/record_crud.go, recordCreate).
  auto held = fetchRecord(*client_, ctx, kTerms, id);
  if (!held) return std::unexpected(rec.error());
  domain::Term found = toTerm(*held);
  if (found.ZhCN == sent.ZhCN && found.Domain == sent.Domain) return found;
  // The record was created for this text and changed since: the text needs a record of its own.
  return Create(ctx, term);
}

platform::Result<domain::Term> termRepository::GetByAnchor(const platform::Context& ctx,
                                                           const std::string& anchor) {
  auto terms = fetch(ctx, RecordFilter().text("anchor", anchor));
  if (!terms) return std::unexpected(terms.error());
  if (terms->empty()) return platform::fail("term: not found: " + anchor);
  return std::move(terms->front());
}

platform::Result<domain::TermPage> termRepository::List(const platform::Context& ctx,
                                                        const domain::TermFilter& filter) {
  auto terms = fetch(ctx, filter.Domain.empty() ? RecordFilter() : inDomain(filter.Domain));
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
  return fetch(ctx, inDomain(domain));
}

platform::Result<std::optional<domain::Term>> termRepository::MatchByZhCN(
    const platform::Context& ctx, const std::string& text, const std::string& domain) {
  auto records =
      listMatching(*client_, ctx, kTerms, RecordFilter().text("zh_cn", text).text("domain", domain),
                   kOldestFirst);
  if (!records) return std::unexpected(records.error());
  if (records->empty()) return std::optional<domain::Term>();
  return std::optional<domain::Term>(toTerm(records->front()));
}

platform::Result<repository::TermMatches> termRepository::MatchByZhCNs(
    const platform::Context& ctx, const std::vector<std::string>& values,
    const std::string& domain) {
  auto records =
      listMatchingAnyOf(*client_, ctx, kTerms, inDomain(domain), "zh_cn", values, kOldestFirst);
  if (!records) return std::unexpected(records.error());
  repository::TermMatches matches;
  // Each text's records come oldest first: the first one is its match, as in MatchByZhCN.
  for (const auto& r : *records) matches.try_emplace(strVal(r, "zh_cn"), toTerm(r));
  return matches;
}

platform::Result<domain::SyncState> termRepository::SyncState(const platform::Context& ctx,
                                                              const std::string& domain) {
  auto records = listMatching(*client_, ctx, kSyncState, inDomain(domain), kOldestFirst);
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
