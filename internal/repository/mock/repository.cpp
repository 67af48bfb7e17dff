/*
 * Builds the whole set of development stores from one configuration and returns them as a bundle
 * of shared pointers. Leftover temporary files are cleared first, then the stores are made one
 * after another. All but the captcha, system log and model group stores are given the data
 * directory.
 */
#include "internal/repository/mock/repository.h"
#include <memory>
#include "internal/repository/mock/alias_term_repository.h"
#include "internal/repository/mock/auth_repository.h"
#include "internal/repository/mock/block_type_repository.h"
#include "internal/repository/mock/captcha_store.h"
#include "internal/repository/mock/config_template_repository.h"
#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/device_template_repository.h"
#include "internal/repository/mock/firmware_repository.h"
#include "internal/repository/mock/host_config_repository.h"
#include "internal/repository/mock/hotel_repository.h"
#include "internal/repository/mock/loop_group_repository.h"
#include "internal/repository/mock/model_group_repository.h"
#include "internal/repository/mock/model_repository.h"
#include "internal/repository/mock/readiness_probe.h"
#include "internal/repository/mock/system_log_repository.h"
#include "internal/repository/mock/term_repository.h"

namespace mock {

repository::Repository Repository(const config::Config& cfg) {
  // Before any store reads or writes: a crash during a write may have left a temporary file.
  removeLeftoverTemps(dataWritePath(cfg.DataDir, ""));
  // No store may be built above this point: the loop groups, for one, are read from their file
  // during construction, so the cleanup has to be done by then.
  repository::Repository repo;
  repo.Captcha = std::make_shared<CaptchaStore>(cfg.AuthCaptchaStoreLimit);
  repo.Auth =
      std::make_shared<AuthRepository>(cfg.DataDir, cfg.DevAdminPassword, cfg.DevDemoPassword);
  repo.Hotel = std::make_shared<HotelRepository>(cfg.DataDir);
  // Opens no file yet, as its list is set to load on first use.
  repo.Model = std::make_shared<ModelRepository>(cfg.DataDir);
  repo.Term = std::make_shared<TermRepository>(cfg.DataDir);
  repo.AliasTerm = std::make_shared<AliasTermRepository>(cfg.DataDir);
  repo.BlockType = std::make_shared<BlockTypeRepository>(cfg.DataDir);
  repo.LoopGroup = std::make_shared<LoopGroupRepository>(cfg.DataDir);
  repo.DeviceTemplate = std::make_shared<DeviceTemplateRepository>(cfg.DataDir);
  repo.ConfigTemplate = std::make_shared<ConfigTemplateRepository>(cfg.DataDir);
  repo.Firmware = std::make_shared<FirmwareRepository>(cfg.DataDir);
  repo.HostConfig = std::make_shared<HostConfigRepository>(cfg.DataDir);
  // The configured limit takes the place of the constructor's default of 2000 entries.
  repo.SystemLog = std::make_shared<SystemLogRepository>(cfg.SystemLogMaxEntries);
  // Takes no directory: its groups live in memory, and changes to them are gone after a restart.
  repo.ModelGroup = std::make_shared<ModelGroupRepository>();
  // Given the same directory as the stores, so that its answer holds for the place their changes
  // are written to.
  repo.Readiness = std::make_shared<ReadinessProbe>(cfg.DataDir);
  // Copies of the bundle share these stores, and with them their locks and data.
  return repo;
}

}  // namespace mock
