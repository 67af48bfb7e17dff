#include "internal/repository/pocketbase/repository.h"

#include <memory>

#include "internal/repository/pocketbase/captcha_store.h"

namespace pocketbase {

repository::Repository Repository(const config::Config&) {
  repository::Repository repo;
  repo.Captcha = std::make_shared<captchaStore>();
  return repo;
}

repository::Repository RelationalRepository(const config::Config&) {
  repository::Repository repo;
  repo.Captcha = std::make_shared<captchaStore>();
  return repo;
}

}  // namespace pocketbase
