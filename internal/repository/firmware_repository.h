#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/firmware.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// The firmware registry. Removal is soft: a removed record stays stored but is listed no
// more. Implementations are safe to call from any thread.
class FirmwareRepository {
 public:
  virtual ~FirmwareRepository() = default;

  // The records that are not removed, of the filter's type (when given) and matching its
  // keyword.
  virtual platform::Result<std::vector<domain::Firmware>> List(
      const platform::Context& ctx, const domain::FirmwareFilter& filter) = 0;
  // What List gives, as a scan. This default holds copies.
  virtual platform::Result<std::shared_ptr<const Scan<domain::Firmware>>> ScanAll(
      const platform::Context& ctx, const domain::FirmwareFilter& filter) {
    return scanOf(List(ctx, filter));
  }
  // The first record with that id that is not removed.
  virtual platform::Result<domain::Firmware> GetByID(const platform::Context& ctx,
                                                     const std::string& id) = 0;
  // Registers a record; returns the stored record.
  virtual platform::Result<domain::Firmware> Create(const platform::Context& ctx,
                                                    const domain::Firmware& firmware) = 0;
  // Sets the valid flag of the record with that id.
  virtual platform::Status SetValid(const platform::Context& ctx, const std::string& id,
                                    bool valid) = 0;
  // Marks the record with that id removed.
  virtual platform::Status Delete(const platform::Context& ctx, const std::string& id) = 0;
};

}  // namespace repository
