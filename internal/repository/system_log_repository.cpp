/*
 * Turns one listed page of log entries into a scan that owns them, passing List's error through
 * and keeping the total of matching entries.
 */
#include "internal/repository/system_log_repository.h"

#include <utility>

namespace repository {

platform::Result<PageScan<domain::SystemLogEntry>> SystemLogRepository::ScanPage(
    const platform::Context& ctx, const domain::SystemLogQuery& query) {
  auto page = List(ctx, query);
  if (!page) return std::unexpected(page.error());
  return PageScan<domain::SystemLogEntry>{
      std::make_shared<CopiedScan<domain::SystemLogEntry>>(std::move(page->Items)), page->Total};
}

}  // namespace repository
