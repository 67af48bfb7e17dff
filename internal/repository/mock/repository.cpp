#include "internal/repository/mock/repository.h"

#include <memory>

#include "internal/repository/mock/auth_repository.h"
#include "internal/repository/mock/captcha_store.h"

namespace mock {

repository::Repository Repository(const config::Config& cfg) {
  repository::Repository repo;
  repo.Captcha = std::make_shared<CaptchaStore>(cfg.AuthCaptchaStoreLimit);
  repo.Auth =
      std::make_shared<AuthRepository>(cfg.DataDir, cfg.DevAdminPassword, cfg.DevDemoPassword);
  return repo;
}

}  // namespace mock
