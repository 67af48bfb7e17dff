#pragma once

#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/firmware_repository.h"

namespace mock {

// Unknown firmware ids: "firmware: not found: <id>".
PLATFORM_NAMED_ERROR(ErrFirmwareNotFound, "firmware: not found");

// The firmware registry of the development store. The records are read from "firmware.json"
// on the first operation (none when the file is missing or undecodable); every change stays
// in memory and the file is never written. Removal only marks the id removed. Changes hold
// the lock exclusively, lists share it. Operations check the request context under
// "firmware.list", "firmware.create", "firmware.set-valid" and "firmware.delete" (GetByID
// under "firmware.get").
class FirmwareRepository : public repository::FirmwareRepository {
 public:
  explicit FirmwareRepository(std::string dataDir) : dataDir_(std::move(dataDir)) {}

  // Records in stored order, removed ones left out.
  platform::Result<std::vector<domain::Firmware>> List(
      const platform::Context& ctx, const domain::FirmwareFilter& filter) override;
  // A scan sharing the listed records with the registry.
  platform::Result<std::shared_ptr<const repository::Scan<domain::Firmware>>> ScanAll(
      const platform::Context& ctx, const domain::FirmwareFilter& filter) override;
  platform::Result<domain::Firmware> GetByID(const platform::Context& ctx,
                                             const std::string& id) override;
  // An empty id becomes "fw<n>", the first n from the number of stored records (removed ones
  // included) + 1 that no record holds; an empty upload time becomes now; the record is
  // always stored valid.
  platform::Result<domain::Firmware> Create(const platform::Context& ctx,
                                            const domain::Firmware& firmware) override;
  // Acts on the first record with the id, a removed one included.
  platform::Status SetValid(const platform::Context& ctx, const std::string& id,
                            bool valid) override;
  // Succeeds for every stored id, also one removed before.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  void loadLocked();
  // Runs `look()` under the shared lock once the records are loaded.
  template <class F>
  auto readLocked(F&& look);
  // The slot of the first record with the id, or null.
  std::shared_ptr<const domain::Firmware>* findLocked(std::string_view id);

  const std::string dataDir_;
  std::shared_mutex mu_;
  // Shared with the scans that list them: a change replaces a record, never changes it.
  std::vector<std::shared_ptr<const domain::Firmware>> items_;
  std::set<std::string, std::less<>> deleted_;
  bool loaded_ = false;
};

}  // namespace mock
