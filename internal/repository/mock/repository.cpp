#include "internal/repository/mock/repository.h"

#include <memory>

#include "internal/repository/mock/hotel_repository.h"
#include "internal/repository/mock/model_group_repository.h"
#include "internal/repository/mock/model_repository.h"
#include "internal/repository/mock/term_repository.h"

namespace mock {

repository::Repository Repository(const config::Config& cfg) {
  repository::Repository repo;
  repo.Hotel = std::make_shared<HotelRepository>(cfg.DataDir);
  repo.Model = std::make_shared<ModelRepository>(cfg.DataDir);
  repo.Term = std::make_shared<TermRepository>(cfg.DataDir);
  repo.ModelGroup = std::make_shared<ModelGroupRepository>();
  return repo;
}

}  // namespace mock
