#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/repository/host_config_repository.h"

namespace mock {

// The host configurations of the development store, in process memory only: per room (key
// "<hotelId>:<roomTypeId>") the current configuration, the version history oldest first, the
// template library and the publish lock. Nothing is written to disk.
//
// Seeding: the first write (publish, rollback, template save) to a room without a configuration
// gives it the configuration of the data file "config.json" (read through the file cache) with
// the room's ids; a missing or undecodable file gives an empty configuration at version 0.
// Version numbers continue from the seed's. Reads of such a room answer from the seed and keep
// nothing, so reading rooms that were never written leaves memory as it was.
//
// Every operation first checks the request context under its name ("hostconfig.load",
// "hostconfig.publish", "hostconfig.versions", "hostconfig.rollback", "hostconfig.clear",
// "hostconfig.loadTemplates", "hostconfig.saveTemplates", "hostconfig.acquireLock",
// "hostconfig.releaseLock") and then runs under one lock for the whole store. Stored records
// are immutable and shared, so copies for the caller are made outside the lock, and a publish
// prepares its configuration and snapshot before taking it. A failed operation changes
// nothing; a publish never stores the image bytes.
class HostConfigRepository : public repository::HostConfigRepository {
 public:
  explicit HostConfigRepository(std::string dataDir) : dataDir_(std::move(dataDir)) {}

  platform::Result<domain::ConfigData> LoadConfig(const platform::Context& ctx,
                                                  std::int64_t hotelId,
                                                  std::int64_t roomTypeId) override;
  // "hostconfig.load", like LoadConfig, without copying the configuration.
  platform::Result<std::int64_t> CurrentVersion(const platform::Context& ctx, std::int64_t hotelId,
                                                std::int64_t roomTypeId) override;
  platform::Result<domain::ConfigData> Publish(const platform::Context& ctx, std::int64_t hotelId,
                                               std::int64_t roomTypeId,
                                               repository::PublishInput input) override;
  // "hostconfig.publish", like Publish, handing out the stored configuration itself and the
  // text its snapshot keeps.
  platform::Result<domain::StoredConfig> PublishStored(const platform::Context& ctx,
                                                       std::int64_t hotelId,
                                                       std::int64_t roomTypeId,
                                                       repository::PublishInput input) override;
  platform::Result<std::vector<domain::ConfigVersion>> ListVersions(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) override;
  // "hostconfig.versions", like ListVersions, as a scan of the snapshots held at the call:
  // publishes and rollbacks after it do not change it, and each version's `configJson` is read
  // back from its text only as the scan reaches it.
  platform::Result<std::shared_ptr<const repository::Scan<domain::ConfigVersion>>> ScanVersions(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) override;
  // Takes the first snapshot, oldest first, with that number; its `configJson` read back as
  // a configuration (a decoding error is returned) becomes version current + 1.
  platform::Result<domain::ConfigData> Rollback(const platform::Context& ctx, std::int64_t hotelId,
                                                std::int64_t roomTypeId, std::int64_t versionNo,
                                                const std::string& author) override;
  // The next access seeds the room again.
  platform::Status ClearConfig(const platform::Context& ctx, std::int64_t hotelId,
                               std::int64_t roomTypeId) override;
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> LoadTemplates(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) override;
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> SaveTemplates(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      domain::TemplateLibrary library) override;
  // A new lock records the room's ids, the owner, `lockedAt` now and the given expiry text.
  platform::Result<std::optional<domain::PublishLock>> AcquirePublishLock(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      const std::string& owner, const std::string& expiresAt) override;
  platform::Status ReleasePublishLock(const platform::Context& ctx, std::int64_t hotelId,
                                      std::int64_t roomTypeId, const std::string& owner) override;

 private:
  // A snapshot keeps the configuration as text: first as its digest was taken (record key
  // order), and from the first listing of the history on as answers write `configJson` (every
  // object's keys sorted), so that listing again only copies it. Both read back as the same
  // configuration; the text is swapped, never changed, so a holder of the old one keeps it.
  struct Snapshot {
    domain::ConfigVersion version;  // without ConfigJSON
    mutable std::atomic<std::shared_ptr<const std::string>> text;
    mutable std::atomic<bool> answerForm{false};
  };
  using ConfigPtr = std::shared_ptr<const domain::ConfigData>;
  using SnapshotPtr = std::shared_ptr<const Snapshot>;
  class HistoryScan;

  // The version of a snapshot with its `configJson` read back from the snapshot's text.
  static platform::Status readBack(const Snapshot& snapshot, domain::ConfigVersion& version);
  // The snapshot's text in the answer form, rewritten into it on first use; null when the text
  // does not read back.
  static std::shared_ptr<const std::string> answerTextOf(const Snapshot& snapshot);
  // The room's snapshots, newest first; none for a room never written.
  std::vector<SnapshotPtr> historyOf(std::int64_t hotelId, std::int64_t roomTypeId);

  // The snapshot of a configuration about to be stored, published now; `expectedText` is the
  // likely length of its text (that of the snapshot before it), 0 when unknown.
  static platform::Result<SnapshotPtr> snapshotOf(const domain::ConfigData& stored,
                                                  std::string binMd5, std::string configName,
                                                  const std::string& author, std::string remark,
                                                  std::size_t expectedText = 0);
  // The seed configuration of a room, from the data file.
  ConfigPtr seedOf(std::int64_t hotelId, std::int64_t roomTypeId) const;
  // The room's current configuration, seeding it first when it has none. REQUIRES: mu_ held.
  ConfigPtr seededLocked(const std::string& key, std::int64_t hotelId, std::int64_t roomTypeId);
  // The room's current configuration, or its seed (not stored) when it has none.
  ConfigPtr currentOrSeed(std::int64_t hotelId, std::int64_t roomTypeId);

  const std::string dataDir_;
  std::mutex mu_;
  std::map<std::string, ConfigPtr> configs_;
  std::map<std::string, std::vector<SnapshotPtr>> versions_;
  std::map<std::string, std::shared_ptr<const domain::TemplateLibrary>> templates_;
  std::map<std::string, domain::PublishLock> publishLocks_;
};

}  // namespace mock
