/*
 * Reports who the session belongs to, reading only what WithAuthContext stored in the request
 * context; without a user name it answers 401.
 */
#include "internal/handler/me_handler.h"

#include "internal/handler/response.h"

namespace handler {

void MeHandler::operator()(http::Request& r, http::Response& w) const {
  auto user = UsernameFromContext(r.context);
  if (!user) {
    WriteUnauthorized(w);
    return;
  }
  bj::object data;
  data.emplace("isAdmin", IsAdminFromContext(r.context).first);
  data.emplace("username", *user);
  writeOK(w, data);
}

}  // namespace handler
