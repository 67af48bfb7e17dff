#include "internal/repository/pocketbase/repository.h"

namespace pocketbase {

std::shared_ptr<Client> newClient(const config::Config& cfg) {
  auto client = std::make_shared<Client>(cfg.PocketBaseURL, cfg.PocketBaseToken);
  if (cfg.IsStaging())
    client->EnableAutoLogin(cfg.PocketBaseAdminEmail, cfg.PocketBaseAdminPassword);
  return client;
}

repository::Repository assembleRepository(std::shared_ptr<Client>, const config::Config&) {
  repository::Repository repo;
  return repo;
}

repository::Repository Repository(const config::Config& cfg) {
  return assembleRepository(newClient(cfg), cfg);
}

repository::Repository RelationalRepository(const config::Config& cfg) {
  return assembleRepository(newClient(cfg), cfg);
}

}  // namespace pocketbase
