#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/compile_records.h"
#include "internal/domain/publish_records.h"
#include "internal/domain/room_config.h"
#include "internal/domain/template_library.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/host_config_repository.h"
#include "internal/repository/model_repository.h"
#include "internal/service/compile/build.h"

namespace service {

// Error texts of a publish that callers recognise by their start (besides the store's
// repository::kVersionConflictMarker).
inline constexpr const char* kPublishLockedMarker = "PUBLISH_LOCKED:";
inline constexpr const char* kPublishValidationMarker = "PUBLISH_VALIDATION";

// How long a publish lock keeps other publishes of the room type away.
inline constexpr std::chrono::seconds kPublishLockTTL{30};

// The host configuration lifecycle of a room type: compile, publish, versions, rollback,
// clearing and the template library. Holds only its two stores; safe to call from any
// thread, any number of requests at once.
class HostConfigService {
 public:
  HostConfigService(std::shared_ptr<repository::HostConfigRepository> configs,
                    std::shared_ptr<repository::ModelRepository> models)
      : configs_(std::move(configs)), models_(std::move(models)) {}

  // Compiles `config` with `context`, whose execution-mode table is replaced by the one of
  // the room's condition model (buildExecModeCodes). Never fails: an image the compiler
  // refuses is an answer with its errors and without `datHex`. The image holds `config`, which
  // its log views (compile::appendAnswerJson writes the answer).
  compile::Image Compile(const platform::Context& ctx,
                         std::shared_ptr<const domain::ConfigData> config,
                         domain::CompileContext context) const;

  // Publishes the payload as the room type's next version, under the room type's publish lock
  // (owner: `author`, "admin" when empty; expiry kPublishLockTTL from now), released again on
  // every way out. With a context the configuration is compiled first: the image carries the
  // base version, the stored configuration and the configuration name the next one.
  // Errors, by their text:
  //   "publish: acquire lock: ..."             the store could not be asked for the lock
  //   "PUBLISH_LOCKED: <holder>"               another publish holds the lock
  //   "publish: query server version: ..."     the current configuration could not be loaded
  //   "VERSION_CONFLICT: client version ..."   the payload's version is not the current one
  //                                            (checked here and again by the store)
  //   "PUBLISH_VALIDATION: <reason>"           the compiler refused the image
  //   the store's publish error, unchanged.
  // Nothing is stored when a publish fails.
  platform::Result<domain::PublishResult> Publish(const platform::Context& ctx,
                                                  std::int64_t hotelId, std::int64_t roomTypeId,
                                                  domain::PersistPayload payload,
                                                  std::optional<domain::CompileContext> context,
                                                  std::string remark, std::string author) const;
  // Publish, answering with the configuration as the store holds it (shared, with its text
  // when the store wrote it) instead of a copy.
  platform::Result<domain::StoredPublish> PublishStored(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      domain::PersistPayload payload, std::optional<domain::CompileContext> context,
      std::string remark, std::string author) const;

  // The operations below are the store's, unchanged (see repository::HostConfigRepository).
  platform::Result<domain::ConfigData> LoadConfig(const platform::Context& ctx,
                                                  std::int64_t hotelId,
                                                  std::int64_t roomTypeId) const {
    return configs_->LoadConfig(ctx, hotelId, roomTypeId);
  }
  // The history as a scan (ScanVersions of the store).
  platform::Result<std::shared_ptr<const repository::Scan<domain::ConfigVersion>>> ListVersions(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) const {
    return configs_->ScanVersions(ctx, hotelId, roomTypeId);
  }
  platform::Result<domain::ConfigData> Rollback(const platform::Context& ctx, std::int64_t hotelId,
                                                std::int64_t roomTypeId, std::int64_t versionNo,
                                                const std::string& author) const {
    return configs_->Rollback(ctx, hotelId, roomTypeId, versionNo, author);
  }
  platform::Status ClearConfig(const platform::Context& ctx, std::int64_t hotelId,
                               std::int64_t roomTypeId) const {
    return configs_->ClearConfig(ctx, hotelId, roomTypeId);
  }
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> LoadTemplates(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId) const {
    return configs_->LoadTemplates(ctx, hotelId, roomTypeId);
  }
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> SaveTemplates(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      domain::TemplateLibrary library) const {
    return configs_->SaveTemplates(ctx, hotelId, roomTypeId, std::move(library));
  }

 private:
  // PublishStored without its timing.
  platform::Result<domain::StoredPublish> publishUnderLock(
      const platform::Context& ctx, std::int64_t hotelId, std::int64_t roomTypeId,
      domain::PersistPayload payload, std::optional<domain::CompileContext> context,
      std::string remark, std::string author) const;

  std::shared_ptr<repository::HostConfigRepository> configs_;
  std::shared_ptr<repository::ModelRepository> models_;
};

}  // namespace service
