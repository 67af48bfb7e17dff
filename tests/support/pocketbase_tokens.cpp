/*
 * Mints and checks HS256-signed JSON Web Tokens without keeping a list of those issued. A token is
 * accepted when its signature, recomputed under the current key, matches and its expiry lies
 * ahead. Issuing and checking share only that key, which is built from keyGeneration_, so once
 * that number changes, earlier tokens stop matching.
 */
#include "support/pocketbase_tokens.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "internal/platform/crypto.h"

namespace support {

namespace bj = boost::json;

namespace {

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Strips the scheme whatever its case, so "BEARER abc" gives "abc"; a value without it, or with
// nothing after it, comes back whole. The result views the caller's text.
std::string_view bareToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "bearer ";
  if (authorization.size() <= kScheme.size()) return authorization;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = authorization[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return authorization;
  }
  return authorization.substr(kScheme.size());
}

std::string signature(std::string_view key, std::string_view signedPart) {
  auto mac = platform::crypto::hmacSha256(key, signedPart);
  // The digest is raw bytes and may hold zeros, hence the explicit size.
  return platform::crypto::base64UrlRaw(
      std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
}

}  // namespace

std::string SuperuserTokens::key() const {
  return "stand-in-superuser-token-key-" + std::to_string(keyGeneration_);
}

std::string SuperuserTokens::issue(std::chrono::seconds lifetime, bool refreshable) const {
  // A negative lifetime puts exp in the past: the token is correctly signed, yet refused.
  bj::object claims{{"collectionId", kCollectionId},
                    {"exp", unixNow() + lifetime.count()},
                    {"id", kRecordId},
                    {"refreshable", refreshable},
                    {"type", "auth"}};
  std::string signedPart = platform::crypto::base64UrlRaw(R"({"alg":"HS256","typ":"JWT"})") + "." +
                           platform::crypto::base64UrlRaw(bj::serialize(claims));
  return signedPart + "." + signature(key(), signedPart);
}

bool SuperuserTokens::accepts(std::string_view authorization) const {
  std::string_view token = bareToken(authorization);
  std::size_t first = token.find('.');
  std::size_t last = token.rfind('.');
  // Fewer than two dots cannot separate header, payload and signature.
  if (first == std::string_view::npos || first == last) return false;
  std::string_view signedPart = token.substr(0, last);
  // Checked before decoding, so the claims read below were signed with the current key.
  if (token.substr(last + 1) != signature(key(), signedPart)) return false;
  auto payload = platform::crypto::base64UrlRawDecode(token.substr(first + 1, last - first - 1));
  if (!payload) return false;
  boost::system::error_code ec;
  bj::value claims = bj::parse(*payload, ec);
  if (ec || !claims.is_object()) return false;
  const bj::value* exp = claims.as_object().if_contains("exp");
  const bj::value* type = claims.as_object().if_contains("type");
  // to_number throws on a value that is not a number, so the kind is tested first.
  if (!exp || !exp->is_number() || !type || *type != "auth") return false;
  // Strict: with exp 1000 a token passes at 999 and fails at 1000, so a zero lifetime is expired
  // at once.
  return static_cast<double>(unixNow()) < exp->to_number<double>();
}

}  // namespace support
