#include "internal/repository/pocketbase/repository.h"

namespace pocketbase {

repository::Repository Repository(const config::Config&) {
  repository::Repository repo;
  return repo;
}

repository::Repository RelationalRepository(const config::Config&) {
  repository::Repository repo;
  return repo;
}

}  // namespace pocketbase
