#pragma once

#include <memory>
#include <string>

#include "internal/repository/auth_repository.h"
#include "internal/repository/hotel_repository.h"

namespace pocketbase {

// The account store of the PocketBase bundles: the development accounts "admin" and "demo"
// (passwords from their settings), with the hotel groups of the PocketBase hotel catalogue.
// In production every login is refused. Immutable; safe from any thread.
class authRepository : public repository::AuthRepository {
 public:
  authRepository(std::shared_ptr<repository::HotelRepository> hotels, bool production,
                 std::string adminPassword, std::string demoPassword);

  // ErrLoginRefused in production ("auth: development accounts are disabled in production
  // environment") and unless the password equals that account's setting; "auth: load hotels: "
  // and the cause when the hotel groups cannot be read.
  platform::Result<domain::LoginResult> Login(const platform::Context& ctx,
                                              std::string_view username,
                                              std::string_view password) override;

 private:
  struct account {
    std::string UserName;
    std::string UserNameCn;
    std::string UserNameEn;
    std::string Password;  // empty: the account cannot log in
  };

  const std::shared_ptr<repository::HotelRepository> hotels_;
  const bool production_;
  const account accounts_[2];
};

}  // namespace pocketbase
