#pragma once

#include <string>

#include "internal/repository/auth_repository.h"

namespace mock {

// One built-in development account; its password is a deployment setting.
struct devAccount {
  std::string UserName;
  std::string UserNameCn;
  std::string Role;
  std::string Password;  // empty: the account cannot log in
};

// The development account store: the accounts "admin" and "demo", and the hotel groups of the
// data file "hotels.json" (read through the file cache). Immutable; safe from any thread.
class AuthRepository : public repository::AuthRepository {
 public:
  AuthRepository(std::string dataDir, std::string adminPassword, std::string demoPassword);

  // "auth.login: <context error>" when the context is done; ErrLoginRefused unless the
  // password equals that account's setting; the read or decode error of "hotels.json".
  platform::Result<domain::LoginResult> Login(const platform::Context& ctx,
                                              std::string_view username,
                                              std::string_view password) override;

 private:
  const std::string dataDir_;
  const devAccount devAccounts_[2];
};

}  // namespace mock
