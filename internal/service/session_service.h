#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/platform/clock.h"
#include "internal/platform/error.h"

namespace service {

// What a session token asserts.
struct SessionClaims {
  std::string Username;
  bool IsAdmin = false;
  platform::Time ExpiresAt;
};

PLATFORM_NAMED_ERROR(ErrSessionInvalid, "会话无效");
PLATFORM_NAMED_ERROR(ErrSessionExpired, "会话已过期");

// The longest session lifetime, one year. A longer SESSION_TTL_HOURS is cut to it and a
// negative one counts as zero, so that now + lifetime never overflows into a token that is
// expired when issued or never expires.
inline constexpr std::chrono::hours kMaxSessionTTL{24 * 365};

// Issues and verifies self-contained session tokens: the URL-safe base64 of the claims' JSON,
// a ".", and the URL-safe base64 of its HMAC-SHA256. Immutable; safe from any thread.
class SessionService {
 public:
  // An empty `secret` is replaced by 32 random bytes drawn once; `ttl` is held within
  // 0..kMaxSessionTTL.
  SessionService(std::string secret, std::chrono::hours ttl);

  platform::Result<std::string> Issue(std::string_view username, bool isAdmin) const;
  // The claims of a well-formed, correctly signed, unexpired token; else ErrSessionInvalid
  // or ErrSessionExpired.
  platform::Result<SessionClaims> Parse(std::string_view token) const;

 private:
  std::string sign(std::string_view payload) const;

  std::string secret_;
  std::chrono::hours ttl_;
};

}  // namespace service
