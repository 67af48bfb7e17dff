/*
 * Compiles a room type's configuration and publishes it as the next version. A publish keeps a
 * fixed order: take the lock, compare the payload's version with the stored one, compile when a
 * context is given, then store. Publish and PublishStored share that path through publishUnderLock
 * and differ only in what they return. A scope guard gives the lock back, and a failure before the
 * last step returns without reaching the store's publish call. Compile stands apart: it neither
 * takes the lock nor publishes.
 */
#include "internal/service/host_config_service.h"

#include <memory>
#include <optional>

#include "internal/metrics/service_metrics.h"
#include "internal/platform/clock.h"
#include "internal/platform/crypto.h"
#include "internal/platform/log.h"
#include "internal/service/compile/build.h"
#include "internal/service/config_name.h"
#include "internal/service/exec_mode_codes.h"
#include "internal/service/room_compile.h"

namespace service {

namespace {

// Releases the room type's publish lock when the publish ends, however it ends. The release
// runs on a context of its own: a request cancelled halfway must not leave the room type
// locked until the lock expires.
class PublishLockRelease {
 public:
  // Build this only once the lock is held, with the same owner text it was acquired under. The
  // store is kept by reference and must outlive the guard.
  PublishLockRelease(repository::HostConfigRepository& configs, std::int64_t hotelId,
                     std::int64_t roomTypeId, std::string owner)
      : configs_(configs), hotelId_(hotelId), roomTypeId_(roomTypeId), owner_(std::move(owner)) {}
  // A lock left behind blocks the room for its whole life, so a failed release is tried once
  // more, and a second failure is logged.
  ~PublishLockRelease() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto released =
          configs_.ReleasePublishLock(platform::Context(), hotelId_, roomTypeId_, owner_);
      if (released) return;
      // A destructor cannot return the error, so this log line is the only trace of it.
      if (attempt == 1)
        platform::logLine("[hostconfig] release of the publish lock of hotel " +
                          std::to_string(hotelId_) + " room type " + std::to_string(roomTypeId_) +
                          " failed: " + released.error().message());
    }
  }
  // A copy would release the same lock a second time, and the first release would come while the
  // publish still runs.
  PublishLockRelease(const PublishLockRelease&) = delete;
  PublishLockRelease& operator=(const PublishLockRelease&) = delete;

 private:
  repository::HostConfigRepository& configs_;
  std::int64_t hotelId_;
  std::int64_t roomTypeId_;
  std::string owner_;
};

// Compiles the payload as the configuration of the room at `baseVersion`; fills the image,
// its MD5 and the name of version baseVersion + 1 into `input`. The payload's lists are lent
// to the configuration for the compile and handed back, not copied, once the image (whose log
// views them) is gone.
platform::Status compileInto(repository::PublishInput& input, const platform::Context& ctx,
                             repository::ModelRepository& models, std::int64_t hotelId,
                             std::int64_t roomTypeId, domain::CompileContext context) {
  domain::PersistPayload& payload = input.Payload;
  // From here until the lists are handed back the payload's lists are moved from, so code in
  // between must read them through config.
  auto config = std::make_shared<domain::ConfigData>(domain::ConfigData{
      hotelId, roomTypeId, input.BaseVersion, std::move(payload.Devices), std::move(payload.Events),
      std::move(payload.CustomGroups), std::move(payload.CustomAliasTerms)});
  // Replaces any table the context arrived with. It reads the devices from config, so config must
  // be filled first.
  context.ExecModeCodes = buildExecModeCodes(ctx, models, *config);
  // One time serves both the image and its name, so the two cannot disagree.
  const platform::Time now = platform::Time::now();
  std::string bytes;
  std::optional<std::string> refusal;
  {
    // The image lives only in this block, so the bytes or the first error's reason must be moved
    // out before it ends. Further errors are not passed on.
    compile::Image image = compile::Build(config, context, now);
    if (image.refused())
      refusal = std::move(image.errors.front().Error.Reason);
    else
      bytes = std::move(image.bytes);
  }
  // Done before the refusal is looked at, so the payload is whole again on both outcomes.
  payload.Devices = std::move(config->Devices);
  payload.Events = std::move(config->Events);
  payload.CustomGroups = std::move(config->CustomGroups);
  payload.CustomAliasTerms = std::move(config->CustomAliasTerms);

  if (refusal) return platform::fail(std::string(kPublishValidationMarker) + ": " + *refusal);
  // The digest must be taken before the bytes are moved into the input.
  input.BinMD5 = platform::crypto::md5Hex(bytes);
  input.Image = std::move(bytes);
  // With base version 4 the image is compiled as 4, but the name starts with "5_Config-".
  input.ConfigName = buildConfigName(input.BaseVersion + 1, context, now);
  return {};
}

}  // namespace

compile::Image HostConfigService::Compile(const platform::Context& ctx,
                                          std::shared_ptr<const domain::ConfigData> config,
                                          domain::CompileContext context) const {
  // The steady clock is not moved by changes to the system time, so the measured duration stays
  // true.
  const auto started = std::chrono::steady_clock::now();
  compile::Image image =
      compileRoom(ctx, *models_, std::move(config), std::move(context), platform::Time::now());
  metrics::compileDuration(std::chrono::steady_clock::now() - started);
  return image;
}

platform::Result<domain::PublishResult> HostConfigService::Publish(
    const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
    domain::PersistPayload payload, std::optional<domain::CompileContext> context,
    std::string remark, std::string author) const {
  auto published = PublishStored(ctx, hotelId, roomTypeId, std::move(payload), std::move(context),
                                 std::move(remark), std::move(author));
  if (!published) return std::unexpected(published.error());
  // Relies on a successful publish carrying a non-null Config.
  return domain::PublishResult{*published->Stored.Config, std::move(published->BinMD5)};
}

platform::Result<domain::StoredPublish> HostConfigService::PublishStored(
    const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
    domain::PersistPayload payload, std::optional<domain::CompileContext> context,
    std::string remark, std::string author) const {
  const auto started = std::chrono::steady_clock::now();
  auto published = publishUnderLock(ctx, hotelId, roomTypeId, std::move(payload),
                                    std::move(context), std::move(remark), std::move(author));
  // Failed publishes are timed too, marked by the flag. The time includes releasing the lock,
  // because the guard ends inside publishUnderLock.
  metrics::publishDuration(published.has_value(), std::chrono::steady_clock::now() - started);
  return published;
}

platform::Result<domain::StoredPublish> HostConfigService::publishUnderLock(
    const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
    domain::PersistPayload payload, std::optional<domain::CompileContext> context,
    std::string remark, std::string author) const {
  // A copy, because author is moved into the input below while the guard needs the owner to the
  // end. The input keeps the author as given, even when empty.
  const std::string owner = author.empty() ? "admin" : author;
  const std::string expiresAt = platform::formatRFC3339(platform::Time::now().add(kPublishLockTTL));
  auto held = configs_->AcquirePublishLock(ctx, hotelId, roomTypeId, owner, expiresAt);
  if (!held) return std::unexpected(held.error().wrap("publish: acquire lock"));
  // A successful call that returns a value names the present holder; an empty one means the lock
  // is now ours.
  if (*held) return platform::fail(std::string(kPublishLockedMarker) + " " + (*held)->LockedBy);
  // Created only after both checks, so an attempt that was turned away does not try to release
  // another publish's lock.
  PublishLockRelease release(*configs_, hotelId, roomTypeId, owner);

  auto current = configs_->CurrentVersion(ctx, hotelId, roomTypeId);
  if (!current) return std::unexpected(current.error().wrap("publish: query server version"));
  // Checked before compiling, so a stale payload costs no compile.
  if (payload.Version != *current)
    return std::unexpected(repository::versionConflict(payload.Version, *current));

  repository::PublishInput input{std::move(payload), *current,         "", "", "",
                                 std::move(remark),  std::move(author)};
  if (context) {
    if (auto st = compileInto(input, ctx, *models_, hotelId, roomTypeId, std::move(*context)); !st)
      return std::unexpected(st.error());
  }
  // Copied out before the input is moved into the store call. It is still empty when no context
  // was given, since nothing was compiled.
  std::string binMd5 = input.BinMD5;
  auto stored = configs_->PublishStored(ctx, hotelId, roomTypeId, std::move(input));
  if (!stored) return std::unexpected(stored.error());
  return domain::StoredPublish{std::move(*stored), std::move(binMd5)};
}

}  // namespace service
