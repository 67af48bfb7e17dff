#include "internal/repository/mock/system_log_repository.h"

#include "internal/domain/model_filter.h"

namespace mock {

platform::Status SystemLogRepository::Create(const platform::Context&,
                                             domain::SystemLogEntry& entry) {
  if (entry.LogTime.isZero()) entry.LogTime = platform::Time::now();
  auto kept = std::make_shared<domain::SystemLogEntry>(entry);
  kept->JSONText = {};
  std::lock_guard lock(mu_);
  entry.ID = kept->ID = "log-" + std::to_string(++seq_);
  // Written once here, so that pages copy it. A text the entry cannot take (a number JSON
  // cannot carry) is left to the page, which then fails as it would.
  auto text = std::make_shared<std::string>();
  if (appendJson(*text, *kept)) kept->JSONText.Text = std::move(text);
  entries_.push_back(std::move(kept));
  if (static_cast<std::int64_t>(entries_.size()) > maxEntries_) entries_.pop_front();
  return {};
}

platform::Result<domain::SystemLogPage> SystemLogRepository::List(
    const platform::Context& ctx, const domain::SystemLogQuery& query) {
  auto scan = ScanPage(ctx, query);
  if (!scan) return std::unexpected(scan.error());
  domain::SystemLogPage page;
  page.Total = scan->Total;
  page.Items.reserve(scan->Items->size());
  domain::SystemLogEntry scratch;
  std::size_t cursor = 0;
  while (const auto* e = scan->Items->next(cursor, scratch)) {
    page.Items.push_back(*e);
    page.Items.back().JSONText = {};  // the store's own; copies go without it
  }
  return page;
}

platform::Result<repository::PageScan<domain::SystemLogEntry>> SystemLogRepository::ScanPage(
    const platform::Context&, const domain::SystemLogQuery& query) {
  const domain::SystemLogMatcher matcher(query);
  std::lock_guard lock(mu_);
  // Only the page's entries are taken; the matches are counted in place.
  std::vector<std::size_t> hits;
  hits.reserve(entries_.size());
  // Without conditions no entry is looked at: the page goes by their count.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (matcher.keepsAll() ||
        (matcher.fieldsMatch(*entries_[i]) && matcher.keywordIn(entries_[i]->Message)))
      hits.push_back(i);
  const auto w = domain::pageWindow(hits.size(), query.Page, query.PageSize);
  std::vector<std::shared_ptr<const domain::SystemLogEntry>> page;
  page.reserve(w.end - w.begin);
  for (auto i = w.begin; i < w.end; ++i) page.push_back(entries_[hits[i]]);
  return repository::PageScan<domain::SystemLogEntry>{
      std::make_shared<repository::SharedScan<domain::SystemLogEntry>>(std::move(page)),
      static_cast<std::int64_t>(hits.size())};
}

}  // namespace mock
