/*
 * Writes the login answer as JSON; there is no decoder, as the conversion runs one way only.
 */
#include "internal/domain/login.h"

namespace domain {

namespace json = platform::json;

json::bj::value toJson(const UserInfo& u) {
  return json::ObjectBuilder()
      .add("UserName", u.UserName)
      .addNonEmpty("UserNameCn", u.UserNameCn)
      .addNonEmpty("UserNameEn", u.UserNameEn)
      .addNonEmpty("Role", u.Role)
      .addIf(u.IsAdmin, "IsAdmin", true);
}

// HotelData is not optional, so an empty list is still passed on under its key.
json::bj::value toJson(const LoginResult& r) {
  return json::ObjectBuilder()
      .add("Token", r.Token)
      .add("Userinfo", r.UserInfo)
      .add("HotelData", r.HotelData);
}

}  // namespace domain
