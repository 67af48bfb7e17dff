#pragma once

// The superuser auth tokens of the PocketBase stand-in, made and checked as PocketBase
// v0.39.11 does:
// - core/record_tokens.go (newAuthToken) with tools/security/jwt.go (NewJWT): an HS256 JWT
//   whose claims are "type" "auth", the record's "id" and "collectionId", "refreshable", and
//   "exp": the issue time plus the duration in whole Unix seconds (truncated).
// - core/record_query.go (FindAuthRecordByToken) with tools/security/jwt.go (ParseJWT): a
//   token counts only when its signature verifies with the record's token key and it has not
//   expired (golang-jwt v5: valid while now < exp, no leeway).
// - core/record_model_auth.go (RefreshTokenKey): a password change renews the token key, so
//   every token issued before stops verifying.
// - apis/middlewares.go (getAuthTokenFromRequest): the Authorization header holds the bare
//   token, or "Bearer " (any letter case) and the token.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

class SuperuserTokens {
 public:
  // The superuser record the tokens name.
  static constexpr std::string_view kRecordId = "superuser000001";
  static constexpr std::string_view kCollectionId = "pbc_3142635823";

  // A token valid for `lifetime` from now (negative: already expired). A login's token is
  // refreshable; an impersonation's ("static") is not.
  std::string issue(std::chrono::seconds lifetime, bool refreshable) const;
  // Whether the Authorization header value carries a token of this superuser that verifies
  // and has not expired.
  bool accepts(std::string_view authorization) const;
  // A new token key: every token issued so far stops verifying.
  void renewKey() { ++keyGeneration_; }

 private:
  std::string key() const;
  std::uint64_t keyGeneration_ = 0;
};

}  // namespace support
