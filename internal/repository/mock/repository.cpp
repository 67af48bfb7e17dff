#include "internal/repository/mock/repository.h"

namespace mock {

repository::Repository Repository(const config::Config&) {
  repository::Repository repo;
  return repo;
}

}  // namespace mock
