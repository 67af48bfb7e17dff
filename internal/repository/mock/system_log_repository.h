#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/repository/system_log_repository.h"

namespace mock {

// The system log of the development store, in memory only: entries are kept in the order
// they were added until the process ends, the newest `maxEntries` of them (a Create beyond
// that drops the oldest). One lock guards the entries and the counter. Neither operation fails
// or consults the request context.
class SystemLogRepository : public repository::SystemLogRepository {
 public:
  explicit SystemLogRepository(std::int64_t maxEntries = 2000) : maxEntries_(maxEntries) {}

  // Stamps a zero log time with now and always assigns "log-<n>" from a counter starting at
  // 0, whatever id the entry carried.
  platform::Status Create(const platform::Context& ctx, domain::SystemLogEntry& entry) override;
  // Oldest first; the keyword is searched in the message alone.
  platform::Result<domain::SystemLogPage> List(const platform::Context& ctx,
                                               const domain::SystemLogQuery& query) override;
  // A scan sharing the page's entries with the log, each with the text written when it was
  // added.
  platform::Result<repository::PageScan<domain::SystemLogEntry>> ScanPage(
      const platform::Context& ctx, const domain::SystemLogQuery& query) override;

 private:
  std::mutex mu_;
  const std::int64_t maxEntries_;
  // Shared with the scans that list them; never changed once added.
  std::deque<std::shared_ptr<const domain::SystemLogEntry>> entries_;
  std::int64_t seq_ = 0;
};

}  // namespace mock
