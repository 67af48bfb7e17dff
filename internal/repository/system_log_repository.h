#pragma once

#include "internal/domain/system_log.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// The system log. Implementations are safe to call from any thread.
class SystemLogRepository {
 public:
  virtual ~SystemLogRepository() = default;

  // Stores the entry and completes it in place with what the store assigns (its id, and its
  // time where the store stamps one).
  virtual platform::Status Create(const platform::Context& ctx, domain::SystemLogEntry& entry) = 0;
  // One page of the entries matching the query, and the number of matching entries.
  virtual platform::Result<domain::SystemLogPage> List(const platform::Context& ctx,
                                                       const domain::SystemLogQuery& query) = 0;
  // What List gives, as a scan. This default holds copies of the page's entries.
  virtual platform::Result<PageScan<domain::SystemLogEntry>> ScanPage(
      const platform::Context& ctx, const domain::SystemLogQuery& query) {
    return pageScanOf(List(ctx, query));
  }
};

}  // namespace repository
