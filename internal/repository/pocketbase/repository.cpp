#include "internal/repository/pocketbase/repository.h"

#include "internal/repository/pocketbase/hotel_repository.h"
#include "internal/repository/pocketbase/model_group_repository.h"
#include "internal/repository/pocketbase/relational_model_repository.h"

namespace pocketbase {

std::shared_ptr<Client> newClient(const config::Config& cfg) {
  auto client = std::make_shared<Client>(cfg.PocketBaseURL, cfg.PocketBaseToken);
  if (cfg.IsStaging())
    client->EnableAutoLogin(cfg.PocketBaseAdminEmail, cfg.PocketBaseAdminPassword);
  return client;
}

repository::Repository assembleRepository(std::shared_ptr<Client> client, const config::Config&) {
  repository::Repository repo;
  repo.Hotel = std::make_shared<hotelRepository>(client);
  repo.ModelGroup = std::make_shared<modelGroupRepository>(client);
  return repo;
}

repository::Repository Repository(const config::Config& cfg) {
  return assembleRepository(newClient(cfg), cfg);
}

repository::Repository RelationalRepository(const config::Config& cfg) {
  auto client = newClient(cfg);
  auto repo = assembleRepository(client, cfg);
  repo.Model = std::make_shared<relationalModelRepository>(client);
  return repo;
}

}  // namespace pocketbase
