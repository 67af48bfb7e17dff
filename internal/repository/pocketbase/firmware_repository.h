#pragma once

#include <memory>

#include "internal/repository/firmware_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// The firmware registry in the collection `firmware` (file_name, type, version, md5,
// file_size, is_valid, upload_time, remark, and `deleted`, the soft-delete mark; the record id
// is the firmware id). Keeps no state besides the client; client errors pass unchanged.
class firmwareRepository : public repository::FirmwareRepository {
 public:
  explicit firmwareRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // The records with "deleted = false" (and `type` equal to the filter's type when given),
  // those matching the keyword, in the server's order.
  platform::Result<std::vector<domain::Firmware>> List(
      const platform::Context& ctx, const domain::FirmwareFilter& filter) override;
  // The record with that id; "firmware: not found: <id>" when it is marked deleted.
  platform::Result<domain::Firmware> GetByID(const platform::Context& ctx,
                                             const std::string& id) override;
  // A new record of the fields as sent (no defaults; the server assigns the id); returns the
  // record the server sends back.
  platform::Result<domain::Firmware> Create(const platform::Context& ctx,
                                            const domain::Firmware& firmware) override;
  // Changes only `is_valid` of the record.
  platform::Status SetValid(const platform::Context& ctx, const std::string& id,
                            bool valid) override;
  // Changes only `deleted` of the record, to true.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  std::shared_ptr<Client> client_;
};

// A `firmware` record as a Firmware: id -> firmwareId, upload_time -> uploadedAt, remark ->
// publishRemark, the others by name; file_size by intVal, is_valid only when a boolean.
domain::Firmware toFirmware(const Record& r);

}  // namespace pocketbase
