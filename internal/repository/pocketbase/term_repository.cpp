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
  std::string id;
  for (std::size_t i = 0; i < kRecordIdLength; ++i)
    id += kRecordIdAlphabet[digest[i] % kRecordIdAlphabet.size()];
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

platform::Result<Record> termRepository::writeWithRaise(const platform::Context& ctx,
                                                        bj::object write,
                                                        const std::string& domain) {
  const bool creating = write.at("method") == "POST";
  platform::Error refused;
  for (int round = 0; round < 2; ++round) {
    auto states = listMatching(*client_, ctx, kSyncState, inDomain(domain), kOldestFirst);
    if (!states) return std::unexpected(states.error());
    // In a batch the raise's read and write share the transaction (apis/batch.go;
    // core/db_tx.go), so "version+" adds to the value stored at that moment: raises from
    // several threads or processes are never lost.
    bj::object raise =
        states->empty()
            ? batchRequest("POST", recordsPath(kSyncState),
                           bj::object{{"id", newRecordId()}, {"domain", domain}, {"version", 1}})
            : batchRequest("PATCH", recordPath(kSyncState, strVal(states->front(), "id")),
                           bj::object{{"version+", 1}});
    auto done = client_->Batch(ctx, bj::array{write, std::move(raise)});
    if (done) return batchAnswer(*done, 0);
    // No answer: the term's create tells whether the batch went through.
    if (creating && done.error().is(ErrUnanswered)) {
      const auto& id = write.at("body").as_object().at("id").as_string();
      if (auto stored = fetchRecord(*client_, ctx, kTerms, id)) return stored;
    }
    // Only a domain record created by another writer meanwhile (one per domain) is worth
    // another round, as a raise of that record.
    if (!states->empty() || !isNotUnique(done.error())) return std::unexpected(done.error());
    refused = done.error();
  }
  return platform::fail(refused);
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
  bj::value fields = fieldsOf(sent);
  fields.get_object()["id"] = newRecordId();
  auto rec = writeWithRaise(ctx, batchRequest("POST", recordsPath(kTerms), std::move(fields)),
                            sent.Domain);
  if (!rec) return std::unexpected(rec.error());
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
  auto rec = writeWithRaise(ctx, batchRequest("POST", recordsPath(kTerms), std::move(fields)),
                            sent.Domain);
  if (rec) return toTerm(*rec);
  // Refused: most likely another process created the same record first (the primary key:
  // 400 with data.id.code "validation_not_unique"; apis/record_crud.go, core/validators/db.go).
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
  auto rec = writeWithRaise(
      ctx, batchRequest("PATCH", recordPath(kTerms, term.TermID), fieldsOf(term)), term.Domain);
  if (!rec) return std::unexpected(rec.error());
  return toTerm(*rec);
}

}  // namespace pocketbase
