/*
 * Looks up dictionary terms by their Chinese text, creates those that are not there yet, and
 * answers sync requests by version. The service and the unit share one helper that first looks and
 * then creates; as those are two store calls, a mutex chosen by domain and text is held across
 * both. TermService::Ensure takes it itself, while a TermUnit relies on InUnit having taken it
 * before the batch began.
 */
#include "internal/service/term_service.h"

#include <algorithm>
#include <functional>

#include "internal/platform/text.h"

namespace service {

using platform::text::trimSpace;

namespace {

// Blank values vanish, so the result may be shorter than `values` and positions no longer
// correspond; duplicates stay.
std::vector<std::string> trimmedTexts(const std::vector<std::string>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const auto& v : values) {
    std::string_view t = trimSpace(v);
    if (!t.empty()) texts.emplace_back(t);
  }
  return texts;
}

// The term of `domain` with the trimmed `text` in `repo`, created when there is none.
platform::Result<domain::Term> ensureIn(const platform::Context& ctx,
                                        repository::TermRepository& repo, const std::string& text,
                                        const std::string& domain) {
  auto found = repo.MatchByZhCN(ctx, text, domain);
  if (!found) return std::unexpected(found.error());
  // The outer result carries a store failure, the inner one is empty when no term matches.
  if (*found) return std::move(**found);
  domain::Term term;
  term.Domain = domain;
  term.ZhCN = text;
  term.Source = domain::kTermSourceManual;
  term.Reviewed = false;
  term.TranslateStatus = domain::kTranslatePending;
  return repo.CreateOnce(ctx, term);
}

}  // namespace

platform::Result<repository::TermMatches> TermUnit::Match(const std::vector<std::string>& values,
                                                          const std::string& domain) const {
  return tx_.MatchByZhCNs(ctx_, trimmedTexts(values), domain);
}

platform::Result<domain::Term> TermUnit::Ensure(std::string_view text,
                                                const std::string& domain) const {
  // Takes no mutex: InUnit already holds the one for a text it was given, and one thread cannot
  // lock a std::mutex twice.
  return ensureIn(ctx_, tx_, std::string(trimSpace(text)), domain);
}

platform::Result<repository::TermMatches> TermService::Match(const platform::Context& ctx,
                                                             const std::vector<std::string>& values,
                                                             const std::string& domain) const {
  return repo_->MatchByZhCNs(ctx, trimmedTexts(values), domain);
}

std::mutex& TermService::ensureLock(std::string_view domain, std::string_view text) const {
  std::size_t h = std::hash<std::string_view>{}(domain);
  // Shifting the domain's hash into the mix makes the order of the pair count. Unsigned overflow
  // just wraps, and the remainder below keeps the index within 0 to 63.
  h ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return ensureLocks_[h % ensureLocks_.size()];
}

platform::Result<domain::Term> TermService::Ensure(const platform::Context& ctx,
                                                   std::string_view text,
                                                   const std::string& domain) const {
  const std::string trimmed(trimSpace(text));
  std::lock_guard lock(ensureLock(domain, trimmed));
  return ensureIn(ctx, *repo_, trimmed, domain);
}

platform::Status TermService::InUnit(
    const platform::Context& ctx, const std::string& domain,
    const std::vector<std::string>& ensureTexts,
    const std::function<platform::Status(TermUnit& unit)>& work) const {
  // The stripes of the texts, each once and in one order, so that units never wait for each
  // other in a circle; they are taken before the store's own lock, as Ensure takes its stripe.
  std::vector<std::mutex*> stripes;
  // Trimmed as in Ensure, or the same text with spaces around it could pick another stripe.
  for (const auto& t : ensureTexts) stripes.push_back(&ensureLock(domain, trimSpace(t)));
  std::sort(stripes.begin(), stripes.end());
  // unique drops only equal neighbours, hence the sort. Texts on stripes 5, 2 and 5 leave two
  // locks, not three.
  stripes.erase(std::unique(stripes.begin(), stripes.end()), stripes.end());
  // Released when the function returns, after Batch has finished, so a waiting Ensure looks only
  // once the unit's outcome is settled.
  std::vector<std::unique_lock<std::mutex>> held;
  held.reserve(stripes.size());
  for (auto* m : stripes) held.emplace_back(*m);
  return repo_->Batch(ctx, [&](repository::TermRepository& tx) -> platform::Status {
    TermUnit unit(ctx, tx);
    return work(unit);
  });
}

platform::Result<TermService::Sync> TermService::ListSince(const platform::Context& ctx,
                                                           const std::string& domain,
                                                           std::int64_t clientVersion) const {
  // The version alone first: an unchanged domain costs no scan.
  auto state = repo_->SyncState(ctx, domain);
  if (!state) return std::unexpected(state.error());
  // Compared for equality, not order: at version 7 a client with 7 gets null items, one with 9 the
  // whole domain.
  if (clientVersion == state->Version) return Sync{true, state->Version, nullptr};
  auto scan = repo_->ScanDomain(ctx, domain);
  if (!scan) return std::unexpected(scan.error());
  // The domain may have changed since: the answer goes by the version read with the terms.
  if (clientVersion == scan->Version) return Sync{true, scan->Version, nullptr};
  return Sync{false, scan->Version, std::move(scan->Terms)};
}

}  // namespace service
