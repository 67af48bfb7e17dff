#pragma once

#include <string>
#include <vector>

#include "internal/domain/hotel.h"
#include "internal/platform/json.h"

namespace domain {

// Who logged in. Keys: UserName, then UserNameCn, UserNameEn and Role when non-empty, and
// IsAdmin only when true.
struct UserInfo {
  std::string UserName;
  std::string UserNameCn;
  std::string UserNameEn;
  std::string Role;
  bool IsAdmin = false;
};

// The data of a successful login: the session token, the user, and the hotel groups the
// front end offers. Keys: Token, Userinfo (lower-case i), HotelData.
struct LoginResult {
  std::string Token;
  domain::UserInfo UserInfo;
  std::vector<HotelGroup> HotelData;
};

platform::json::bj::value toJson(const UserInfo& u);
platform::json::bj::value toJson(const LoginResult& r);

}  // namespace domain
