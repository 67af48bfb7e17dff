/*
 * Checks a user name and password against two fixed accounts and, on a match, builds the login
 * result with the hotel groups read from the hotel repository. The accounts and the production
 * flag are set once by the constructor, so Login only reads shared state and takes no lock.
 */
#include "internal/repository/pocketbase/auth_repository.h"

namespace pocketbase {

authRepository::authRepository(std::shared_ptr<repository::HotelRepository> hotels, bool production,
                               std::string adminPassword, std::string demoPassword)
    : hotels_(std::move(hotels)),
      production_(production),
      accounts_{{"admin", "管理员", "Administrator", std::move(adminPassword)},
                {"demo", "演示用户", "Demo User", std::move(demoPassword)}} {}

platform::Result<domain::LoginResult> authRepository::Login(const platform::Context& ctx,
                                                            std::string_view username,
                                                            std::string_view password) {
  // Tested first, so in production neither a password nor the hotel catalogue is looked at.
  if (production_)
    return platform::fail(repository::ErrLoginRefused.withText(
        "auth: development accounts are disabled in production environment"));
  const account* found = nullptr;
  for (const auto& a : accounts_) {
    if (a.UserName == username) found = &a;
  }
  // An unknown name and a wrong password end in the same error.
  if (found == nullptr || !repository::devPasswordMatches(found->Password, password))
    return platform::fail(repository::ErrLoginRefused);

  auto groups = hotels_->FetchHotelGroups(ctx);
  if (!groups) return platform::fail(groups.error().wrap("auth: load hotels"));
  domain::LoginResult result;
  result.Token = "pb-token-" + found->UserName;
  result.UserInfo.UserName = found->UserName;
  result.UserInfo.UserNameCn = found->UserNameCn;
  result.UserInfo.UserNameEn = found->UserNameEn;
  result.UserInfo.Role = "管理员";
  result.HotelData = std::move(*groups);
  return result;
}

}  // namespace pocketbase
