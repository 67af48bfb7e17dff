/*
 * Issues and checks signed session tokens without storing any session. Issuing encodes the claims
 * as JSON, then base64, and signs that text; parsing goes the other way and checks the signature
 * before it decodes anything.
 */
#include "internal/service/session_service.h"

#include <algorithm>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"

namespace service {

namespace json = platform::json;
namespace crypto = platform::crypto;

// With an empty secret each instance draws its own key, so its tokens fail in another instance and
// after a restart.
SessionService::SessionService(std::string secret, std::chrono::hours ttl)
    : secret_(secret.empty() ? crypto::randomBytes(32) : std::move(secret)),
      ttl_(std::clamp(ttl, std::chrono::hours(0), kMaxSessionTTL)) {}

std::string SessionService::sign(std::string_view payload) const {
  auto mac = crypto::hmacSha256(secret_, payload);
  return crypto::base64UrlRaw(
      std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
}

platform::Result<std::string> SessionService::Issue(std::string_view username, bool isAdmin) const {
  auto exp = platform::Time::now().add(ttl_);
  json::bj::object claims;
  claims.emplace("username", username);
  claims.emplace("isAdmin", isAdmin);
  claims.emplace("exp", platform::formatRFC3339(exp));
  auto text = json::toText(claims);
  if (!text) return std::unexpected(text.error());
  std::string payload = crypto::base64UrlRaw(*text);
  std::string sig = sign(payload);
  return payload + "." + sig;
}

platform::Result<SessionClaims> SessionService::Parse(std::string_view token) const {
  auto dot = token.find('.');
  // Exactly one dot is accepted; the URL-safe base64 alphabet has none, so the split is
  // unambiguous.
  if (dot == std::string_view::npos || token.find('.', dot + 1) != std::string_view::npos)
    return platform::fail(ErrSessionInvalid);
  std::string_view payload = token.substr(0, dot);
  std::string_view sig = token.substr(dot + 1);
  // The signature covers the encoded text, not the JSON, so it is compared before decoding.
  if (!crypto::constantTimeEqual(sign(payload), sig)) return platform::fail(ErrSessionInvalid);
  auto raw = crypto::base64UrlRawDecode(payload);
  if (!raw) return platform::fail(ErrSessionInvalid);

  SessionClaims claims;
  auto v = json::parse(*raw);
  if (!v) return platform::fail(ErrSessionInvalid);
  bool hasExp = false;
  json::Fields fields;
  fields.add("username", claims.Username).add("isAdmin", claims.IsAdmin);
  fields.add("exp", [&](const json::bj::value& e) -> platform::Status {
    std::string text;
    if (auto s = json::decodeInto(e, text); !s) return s;
    auto t = platform::parseRFC3339(text);
    if (!t) return std::unexpected(t.error());
    claims.ExpiresAt = *t;
    hasExp = true;
    return {};
  });
  if (!fields.decode(*v)) return platform::fail(ErrSessionInvalid);
  // A correctly signed token without "exp" counts as expired, not as unlimited. One whose expiry
  // equals the current time is still accepted.
  if (!hasExp || platform::Time::now() > claims.ExpiresAt) return platform::fail(ErrSessionExpired);
  return claims;
}

}  // namespace service
