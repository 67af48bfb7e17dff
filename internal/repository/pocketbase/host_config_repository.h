#pragma once

#include <memory>
#include <string>

#include "internal/repository/host_config_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// The host configurations in five collections, every read a ListAll of the room's records
// ("hotel_id = H && room_type_id = R"), the first record being the first in the server's order:
//   hotel_configs        the current configuration, one record per room type
//   config_versions      the version history, one record per snapshot
//   config_binaries      compiled images (Base64 text), one record per publish that compiled
//   config_templates_lib the template library, one record per room type
//   publish_locks        publish locks with their owner and expiry
// Client errors are returned unchanged unless an operation says otherwise. No state besides
// the client and no lock: a lock check and the lock's creation are separate requests, so the
// publish lock makes interleaving publishes unlikely, not impossible; the unique index on a
// room's version numbers turns the later of two such publishes into a version conflict. A
// publish writes in one batch (one transaction): all of it or nothing. Creates carry ids chosen
// here, so one whose answer was lost is recognised by reading it back.
class hostConfigRepository : public repository::HostConfigRepository {
 public:
  explicit hostConfigRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // The first hotel_configs record through toConfigData; a room without one is at version 1
  // with empty devices and events.
  platform::Result<domain::ConfigData> LoadConfig(const platform::Context& ctx,
                                                  std::int64_t hotelId,
                                                  std::int64_t roomTypeId) override;
  // The first record's `version` without reading its configuration; 1 without a record.
  platform::Result<std::int64_t> CurrentVersion(const platform::Context& ctx, std::int64_t hotelId,
                                                std::int64_t roomTypeId) override;
  // Checks the base version against the stored one, then writes in one batch: the binary
  // (only when the image is not empty), the hotel_configs record (changed, or created when the
  // room has none) and the snapshot. A batch refused because another publish stored the version
  // (or created the room's record) first is a version conflict; other failures are
  // "hostconfig: publish: ..." and leave nothing written. A batch without answer counts as
  // done when its snapshot is found stored.
  platform::Result<domain::ConfigData> Publish(const platform::Context& ctx, std::int64_t hotelId,
                                               std::int64_t roomTypeId,
                                               repository::PublishInput input) override;
  // The room's snapshots by version number, newest first.
  platform::Result<std::vector<domain::ConfigVersion>> ListVersions(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) override;
  // The first snapshot with that number, published again over the current version with its
  // image MD5 and name and no binary. A snapshot whose `config_json` holds no object is
  // refused rather than published as an empty configuration.
  platform::Result<domain::ConfigData> Rollback(const platform::Context& ctx, std::int64_t hotelId,
                                                std::int64_t roomTypeId, std::int64_t versionNo,
                                                const std::string& author) override;
  // Deletes the room's config_versions, config_binaries, config_templates_lib and
  // hotel_configs records in one batch request, all or none (in batches of kBatchMaxRequests,
  // the configuration in the last, for a room with more records). A failed listing deletes
  // nothing. Publish locks stay.
  platform::Status ClearConfig(const platform::Context& ctx, std::int64_t hotelId,
                               std::int64_t roomTypeId) override;
  // The first record's library; an empty library (both lists absent) when there is none or
  // the read failed.
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> LoadTemplates(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) override;
  // Changes the first record (once more when the change's answer was lost: it sets the same
  // values), or creates one under an id chosen here; returns the library passed in.
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> SaveTemplates(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      domain::TemplateLibrary library) override;
  // Walks the room's lock records in order: the first one whose `expires_at` reads as a time
  // later than now is returned; every record before it is deleted (errors ignored). With no
  // live lock a new record is created for `owner`. A create refused because another publish
  // took the lock meanwhile starts the walk again; after three such rounds the room counts as
  // locked by a holder not seen (empty `lockedBy`), and a log line says so.
  platform::Result<std::optional<domain::PublishLock>> AcquirePublishLock(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      const std::string& owner, const std::string& expiresAt) override;
  // Deletes the first lock record of `owner` and returns that deletion's result.
  platform::Status ReleasePublishLock(const platform::Context& ctx, std::int64_t hotelId,
                                      std::int64_t roomTypeId, const std::string& owner) override;

 private:
  // The room's records of `collection`, oldest first unless `sort` says otherwise.
  platform::Result<std::vector<Record>> roomRecords(const platform::Context& ctx,
                                                    std::string_view collection,
                                                    std::int64_t hotelId, std::int64_t roomTypeId,
                                                    std::string_view sort = "@rowid");

  std::shared_ptr<Client> client_;
};

// A hotel_configs record as a configuration: ids and version from the record's fields, the
// four lists from `config_json` when it decodes (devices and events otherwise empty), the
// ids of `config_json` only where the record's fields gave 0.
domain::ConfigData toConfigData(const Record& r);
// A config_versions record as a history entry.
domain::ConfigVersion toConfigVersion(const Record& r);
// A config_templates_lib record as a library: each list's object elements in order, an
// empty list when the field holds no list.
domain::TemplateLibrary toTemplateLibrary(const Record& r);
// A JSON object read as a configuration (written as JSON text and decoded).
platform::Result<domain::ConfigData> configFromMap(const bj::object& m);

}  // namespace pocketbase
