#include "internal/service/term_service.h"

#include <functional>

#include "internal/platform/text.h"

namespace service {

using platform::text::trimSpace;

platform::Result<repository::TermMatches> TermService::Match(const platform::Context& ctx,
                                                             const std::vector<std::string>& values,
                                                             const std::string& domain) const {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const auto& v : values) {
    std::string_view t = trimSpace(v);
    if (!t.empty()) texts.emplace_back(t);
  }
  return repo_->MatchByZhCNs(ctx, texts, domain);
}

std::mutex& TermService::ensureLock(std::string_view domain, std::string_view text) const {
  std::size_t h = std::hash<std::string_view>{}(domain);
  h ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return ensureLocks_[h % ensureLocks_.size()];
}

platform::Result<domain::Term> TermService::Ensure(const platform::Context& ctx,
                                                   std::string_view text,
                                                   const std::string& domain) const {
  const std::string trimmed(trimSpace(text));
  std::lock_guard lock(ensureLock(domain, trimmed));
  auto found = repo_->MatchByZhCN(ctx, trimmed, domain);
  if (!found) return std::unexpected(found.error());
  if (*found) return std::move(**found);
  domain::Term term;
  term.Domain = domain;
  term.ZhCN = trimmed;
  term.Source = domain::kTermSourceManual;
  term.Reviewed = false;
  term.TranslateStatus = domain::kTranslatePending;
  return repo_->Create(ctx, term);
}

platform::Result<domain::TermSyncResult> TermService::ListSince(const platform::Context& ctx,
                                                                const std::string& domain,
                                                                std::int64_t clientVersion) const {
  auto state = repo_->SyncState(ctx, domain);
  if (!state) return std::unexpected(state.error());
  domain::TermSyncResult r;
  r.Version = state->Version;
  if (clientVersion == state->Version) {
    r.Unchanged = true;
    return r;
  }
  auto items = repo_->ListByDomain(ctx, domain);
  if (!items) return std::unexpected(items.error());
  r.Items = std::move(*items);
  r.Total = static_cast<std::int64_t>(r.Items.size());
  return r;
}

}  // namespace service
