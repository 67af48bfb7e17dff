/*
 * Builds the set of stores behind the repository interfaces, all from one configuration. Both
 * entry points first make a client and then hand it to the assembly function, so the stores that
 * talk to the server share that one client and its login state. The relational variant runs the
 * same assembly and then replaces the model store, leaving the other stores as they were.
 */
#include "internal/repository/pocketbase/repository.h"

#include "internal/repository/pocketbase/alias_term_repository.h"
#include "internal/repository/pocketbase/auth_repository.h"
#include "internal/repository/pocketbase/block_type_repository.h"
#include "internal/repository/pocketbase/captcha_record_store.h"
#include "internal/repository/pocketbase/captcha_store.h"
#include "internal/repository/pocketbase/config_template_repository.h"
#include "internal/repository/pocketbase/device_template_repository.h"
#include "internal/repository/pocketbase/firmware_repository.h"
#include "internal/repository/pocketbase/host_config_repository.h"
#include "internal/repository/pocketbase/hotel_repository.h"
#include "internal/repository/pocketbase/loop_group_repository.h"
#include "internal/repository/pocketbase/model_group_repository.h"
#include "internal/repository/pocketbase/model_repository.h"
#include "internal/repository/pocketbase/readiness_probe.h"
#include "internal/repository/pocketbase/relational_model_repository.h"
#include "internal/repository/pocketbase/system_log_repository.h"
#include "internal/repository/pocketbase/term_repository.h"

namespace pocketbase {

std::shared_ptr<Client> newClient(const config::Config& cfg) {
  auto client = std::make_shared<Client>(cfg.PocketBaseURL, cfg.PocketBaseToken);
  // Must come before the client is handed out, so that the stores receive it with login already
  // set up; in other environments it works with the configured token alone.
  if (cfg.IsStaging())
    client->EnableAutoLogin(cfg.PocketBaseAdminEmail, cfg.PocketBaseAdminPassword);
  return client;
}

repository::Repository assembleRepository(std::shared_ptr<Client> client,
                                          const config::Config& cfg) {
  repository::Repository repo;
  // Made before the others because the auth store and `repo.Hotel` hold this same object.
  auto hotels = std::make_shared<hotelRepository>(client);
  repo.Auth = std::make_shared<authRepository>(hotels, cfg.IsProduction(), cfg.DevAdminPassword,
                                               cfg.DevDemoPassword);
  repo.Hotel = hotels;
  // The match is exact: any other value, an empty one included, selects the store that gets a size
  // limit and no client.
  if (cfg.AuthCaptchaStore == "pocketbase")
    repo.Captcha = std::make_shared<captchaRecordStore>(client, cfg.SessionSecret);
  else
    repo.Captcha = std::make_shared<captchaStore>(cfg.AuthCaptchaStoreLimit);
  repo.Model = std::make_shared<modelRepository>(client);
  repo.Term = std::make_shared<termRepository>(client);
  repo.AliasTerm = std::make_shared<aliasTermRepository>(client);
  repo.BlockType = std::make_shared<blockTypeRepository>(client);
  repo.LoopGroup = std::make_shared<loopGroupRepository>(client);
  repo.DeviceTemplate = std::make_shared<deviceTemplateRepository>(client);
  repo.ConfigTemplate = std::make_shared<configTemplateRepository>(client);
  repo.Firmware = std::make_shared<firmwareRepository>(client);
  repo.HostConfig = std::make_shared<hostConfigRepository>(client);
  repo.SystemLog = std::make_shared<systemLogRepository>(client);
  repo.ModelGroup = std::make_shared<modelGroupRepository>(client);
  repo.Readiness = std::make_shared<readinessProbe>(client);
  return repo;
}

repository::Repository Repository(const config::Config& cfg) {
  return assembleRepository(newClient(cfg), cfg);
}

repository::Repository RelationalRepository(const config::Config& cfg) {
  auto client = newClient(cfg);
  auto repo = assembleRepository(client, cfg);
  // Assigning drops the serialized model store made during assembly. The interval is above zero,
  // so constructing this store also starts its background sweep, which deletes orphaned records
  // from the server.
  repo.Model =
      std::make_shared<relationalModelRepository>(client, kBatchMaxRequests, kOrphanSweepEvery);
  return repo;
}

}  // namespace pocketbase
