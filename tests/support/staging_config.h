#pragma once

#include <string>

#include "internal/config/config.h"
#include "support/pocketbase_stand_in.h"

namespace support {

// Makes `pb` a superuser's server and returns a staging configuration that logs in to it, with
// `sessionSecret` for sessions.
inline config::Config stagingOn(PocketBaseStandIn& pb, const std::string& sessionSecret) {
  pb.setSuperuser("root@example.com", "pw");
  config::Config cfg;
  cfg.Env = "staging";
  cfg.PocketBaseURL = pb.url();
  cfg.PocketBaseAdminEmail = "root@example.com";
  cfg.PocketBaseAdminPassword = "pw";
  cfg.SessionSecret = sessionSecret;
  return cfg;
}

}  // namespace support
