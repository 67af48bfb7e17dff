#include "internal/repository/mock/system_log_repository.h"

#include "internal/domain/model_filter.h"

namespace mock {

platform::Status SystemLogRepository::Create(const platform::Context&,
                                             domain::SystemLogEntry& entry) {
  std::lock_guard lock(mu_);
  if (entry.LogTime.isZero()) entry.LogTime = platform::Time::now();
  entry.ID = "log-" + std::to_string(++seq_);
  entries_.push_back(entry);
  if (static_cast<std::int64_t>(entries_.size()) > maxEntries_) entries_.pop_front();
  return {};
}

platform::Result<domain::SystemLogPage> SystemLogRepository::List(
    const platform::Context&, const domain::SystemLogQuery& query) {
  const domain::SystemLogMatcher matcher(query);
  std::lock_guard lock(mu_);
  // Only the page is copied; the matches are counted in place.
  std::vector<const domain::SystemLogEntry*> hits;
  for (const auto& e : entries_)
    if (matcher.fieldsMatch(e) && matcher.keywordIn(e.Message)) hits.push_back(&e);
  const auto w = domain::pageWindow(hits.size(), query.Page, query.PageSize);
  domain::SystemLogPage page;
  page.Total = static_cast<std::int64_t>(hits.size());
  page.Items.reserve(w.end - w.begin);
  for (auto i = w.begin; i < w.end; ++i) page.Items.push_back(*hits[i]);
  return page;
}

}  // namespace mock
