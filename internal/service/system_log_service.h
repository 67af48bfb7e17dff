#pragma once

#include <memory>

#include "internal/repository/system_log_repository.h"

namespace service {

// The system log that the front end writes to.
class SystemLogService {
 public:
  explicit SystemLogService(std::shared_ptr<repository::SystemLogRepository> repo)
      : repo_(std::move(repo)) {}

  // Gives an empty level "info" and an empty module "system", then stores the entry
  // (completed in place by the store); the store's error is returned unchanged.
  platform::Status Append(const platform::Context& ctx, domain::SystemLogEntry& entry) const {
    if (entry.Level.empty()) entry.Level = "info";
    if (entry.Module.empty()) entry.Module = "system";
    return repo_->Create(ctx, entry);
  }
  // One page of the entries, as a scan (SystemLogRepository::ScanPage).
  platform::Result<repository::PageScan<domain::SystemLogEntry>> List(
      const platform::Context& ctx, const domain::SystemLogQuery& query) const {
    return repo_->ScanPage(ctx, query);
  }

 private:
  std::shared_ptr<repository::SystemLogRepository> repo_;
};

}  // namespace service
