#pragma once

#include "internal/platform/http.h"

namespace handler {

// GET /api/auth/me: the user name and administrator flag of the request's session.
class MeHandler {
 public:
  void operator()(platform::http::Request& r, platform::http::Response& w) const;
};

}  // namespace handler
