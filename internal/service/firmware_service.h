#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/repository/firmware_repository.h"

namespace service {

// The firmware registry: every operation forwarded unchanged to the firmware store.
class FirmwareService {
 public:
  explicit FirmwareService(std::shared_ptr<repository::FirmwareRepository> repo)
      : repo_(std::move(repo)) {}

  // The listed records, as a scan (ScanAll of the store).
  platform::Result<std::shared_ptr<const repository::Scan<domain::Firmware>>> List(
      const platform::Context& ctx, const domain::FirmwareFilter& filter) const {
    return repo_->ScanAll(ctx, filter);
  }
  platform::Result<domain::Firmware> Create(const platform::Context& ctx,
                                            const domain::Firmware& firmware) const {
    return repo_->Create(ctx, firmware);
  }
  platform::Status SetValid(const platform::Context& ctx, const std::string& id, bool valid) const {
    return repo_->SetValid(ctx, id, valid);
  }
  platform::Status Delete(const platform::Context& ctx, const std::string& id) const {
    return repo_->Delete(ctx, id);
  }

 private:
  std::shared_ptr<repository::FirmwareRepository> repo_;
};

}  // namespace service
