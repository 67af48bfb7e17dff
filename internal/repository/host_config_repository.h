#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/publish_records.h"
#include "internal/domain/room_config.h"
#include "internal/domain/template_library.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// What a publish hands to the store besides the room: the edited configuration, the version
// the edit was based on, and what was compiled from it (all empty when nothing was).
struct PublishInput {
  domain::PersistPayload Payload;
  std::int64_t BaseVersion = 0;
  std::string BinMD5;      // MD5 of Image, 32 lower-case hex digits
  std::string Image;       // the configuration image; stores that keep binaries keep it
  std::string ConfigName;  // "%d_Config-..." of the version being published
  std::string Remark;
  std::string Author;  // as sent; snapshots record "admin" when empty
};

// Error texts that callers recognise by their start.
inline constexpr const char* kVersionConflictMarker = "VERSION_CONFLICT";

// "VERSION_CONFLICT: client version %d != server version %d".
inline platform::Error versionConflict(std::int64_t client, std::int64_t server) {
  return platform::Error(std::string(kVersionConflictMarker) + ": client version " +
                         std::to_string(client) + " != server version " + std::to_string(server));
}

// "hostconfig: version not found: %d", for a rollback to a version the room never had.
inline platform::Error versionNotFound(std::int64_t versionNo) {
  return platform::Error("hostconfig: version not found: " + std::to_string(versionNo));
}

// The host configuration of every room type (a hotel id and a room type id): the current
// configuration, its version history, the room type's template library and its publish lock.
// Every operation first checks the request context. Records are handed out as copies.
// Implementations are safe to call from any thread.
class HostConfigRepository {
 public:
  virtual ~HostConfigRepository() = default;

  // The current configuration, carrying the room's ids. A room type never published has one
  // (the store's starting configuration) all the same.
  virtual platform::Result<domain::ConfigData> LoadConfig(const platform::Context& ctx,
                                                          std::int64_t hotelId,
                                                          std::int64_t roomTypeId) = 0;

  // The version of the configuration LoadConfig would return, with LoadConfig's errors.
  // Stores that can tell it without reading the whole configuration override this.
  virtual platform::Result<std::int64_t> CurrentVersion(const platform::Context& ctx,
                                                        std::int64_t hotelId,
                                                        std::int64_t roomTypeId) {
    auto config = LoadConfig(ctx, hotelId, roomTypeId);
    if (!config) return std::unexpected(config.error());
    return config->Version;
  }

  // Stores the payload's lists as the room's configuration under version current + 1 and
  // appends its snapshot (configuration digest, image MD5, configuration name, remark,
  // author) to the history; returns the stored configuration. Fails with versionConflict
  // when `BaseVersion` is not the current version at the moment of storing. The input is
  // consumed, so that the payload's lists can become the stored configuration.
  virtual platform::Result<domain::ConfigData> Publish(const platform::Context& ctx,
                                                       std::int64_t hotelId,
                                                       std::int64_t roomTypeId,
                                                       PublishInput input) = 0;
  // Publish, with the stored configuration shared instead of copied and, when the store wrote
  // it, the configuration's compact text. This default copies Publish's result once and gives
  // no text; stores that hold their records override it.
  virtual platform::Result<domain::StoredConfig> PublishStored(const platform::Context& ctx,
                                                               std::int64_t hotelId,
                                                               std::int64_t roomTypeId,
                                                               PublishInput input) {
    auto stored = Publish(ctx, hotelId, roomTypeId, std::move(input));
    if (!stored) return std::unexpected(stored.error());
    return domain::StoredConfig{std::make_shared<const domain::ConfigData>(std::move(*stored)),
                                nullptr};
  }

  // The snapshots of the room, newest first; an empty list when there are none.
  virtual platform::Result<std::vector<domain::ConfigVersion>> ListVersions(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) = 0;
  // What ListVersions gives, as a scan. This default holds copies.
  virtual platform::Result<std::shared_ptr<const Scan<domain::ConfigVersion>>> ScanVersions(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) {
    return scanOf(ListVersions(ctx, hotelId, roomTypeId));
  }

  // Stores the configuration of snapshot `versionNo` again under version current + 1, with a
  // snapshot carrying the old image MD5 and name and the remark "回滚自 v<versionNo>".
  // Fails with versionNotFound when the room has no such snapshot. Takes no publish lock and
  // compares no base version.
  virtual platform::Result<domain::ConfigData> Rollback(const platform::Context& ctx,
                                                        std::int64_t hotelId,
                                                        std::int64_t roomTypeId,
                                                        std::int64_t versionNo,
                                                        const std::string& author) = 0;

  // Removes the room's configuration, history and template library (and stored images);
  // the publish lock stays.
  virtual platform::Status ClearConfig(const platform::Context& ctx, std::int64_t hotelId,
                                       std::int64_t roomTypeId) = 0;

  // The room type's template library (never null); both lists absent when it has none. A
  // store that holds libraries hands out the one it holds: a save replaces it, never changes it.
  virtual platform::Result<std::shared_ptr<const domain::TemplateLibrary>> LoadTemplates(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) = 0;
  // Replaces the room type's template library; returns the library as stored (never null).
  virtual platform::Result<std::shared_ptr<const domain::TemplateLibrary>> SaveTemplates(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      domain::TemplateLibrary library) = 0;

  // Takes the room's publish lock for `owner` until `expiresAt` (RFC 3339) and returns none;
  // or, when a lock whose expiry reads as a time later than now is held by anyone (the same
  // owner included), leaves it and returns a copy of it. An expired lock, or one whose expiry
  // does not read as a time, is replaced.
  virtual platform::Result<std::optional<domain::PublishLock>> AcquirePublishLock(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      const std::string& owner, const std::string& expiresAt) = 0;
  // Removes the room's publish lock when `owner` holds it; otherwise changes nothing.
  virtual platform::Status ReleasePublishLock(const platform::Context& ctx, std::int64_t hotelId,
                                              std::int64_t roomTypeId,
                                              const std::string& owner) = 0;
};

}  // namespace repository
