#pragma once

#include <string_view>

#include "internal/domain/login.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"

namespace repository {

// The account store refused the credentials: unknown user, wrong password, an account whose
// password setting is empty, or logins turned off altogether. Every other error of Login is
// a failure of the store itself (data unreadable, deadline passed), never a wrong password.
PLATFORM_NAMED_ERROR(ErrLoginRefused, "auth: invalid username or password");

// Checks credentials against the account store. Both implementations know only the two
// development accounts "admin" and "demo", whose passwords are deployment settings.
class AuthRepository {
 public:
  virtual ~AuthRepository() = default;

  // The user's data with Token, UserInfo and HotelData filled (the Token is the store's own
  // and is replaced by a session token before it reaches a client). A refusal carries
  // ErrLoginRefused; safe from any thread.
  virtual platform::Result<domain::LoginResult> Login(const platform::Context& ctx,
                                                      std::string_view username,
                                                      std::string_view password) = 0;
};

// True when `given` equals `configured`, the password setting of a development account,
// byte for byte. An empty setting matches nothing, so the account cannot log in. The time
// taken does not depend on where or whether the two differ, nor on their lengths.
bool devPasswordMatches(std::string_view configured, std::string_view given);

}  // namespace repository
