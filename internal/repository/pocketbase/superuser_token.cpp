/*
 * Reads the expiry out of a token locally and turns it into a warning text for whoever runs the
 * server. The signature is not verified and no request is sent; the current time comes from the
 * caller.
 */
#include "internal/repository/pocketbase/superuser_token.h"

#include <algorithm>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"

namespace pocketbase {

std::optional<WallClock::time_point> tokenExpiry(std::string_view token) {
  std::size_t first = token.find('.');
  std::size_t last = token.rfind('.');
  // At least two dots are needed. In `a.b.c` they sit at 1 and 3, so the payload is the one
  // character at 2.
  if (first == std::string_view::npos || first == last) return std::nullopt;
  auto payload = platform::crypto::base64UrlRawDecode(token.substr(first + 1, last - first - 1));
  if (!payload) return std::nullopt;
  auto claims = platform::json::parseDocument(*payload);
  if (!claims || !claims->is_object()) return std::nullopt;
  const auto* exp = claims->get_object().if_contains("exp");
  if (!exp || !exp->is_number()) return std::nullopt;
  // Held within what a time point of the wall clock can hold (about the years 1678 to 2262).
  double seconds = std::clamp(exp->to_number<double>(), -9e9, 9e9);
  // The cast drops any fraction of a second.
  return WallClock::time_point(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

std::optional<std::string> fixedTokenWarning(std::string_view token, WallClock::time_point now) {
  if (token.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return "PB_TOKEN is empty: PocketBase answers every store call as a guest's and refuses it";
  auto expiry = tokenExpiry(token);
  if (!expiry)
    return "PB_TOKEN is not a PocketBase token with an expiry (exp): it cannot be checked";
  // Rounds down, so a token half a second past its expiry gives -1, and one with half a second
  // left gives 0; both count as expired.
  auto left = std::chrono::floor<std::chrono::seconds>(*expiry - now);
  if (left.count() <= 0)
    return "PB_TOKEN expired " + std::to_string(-left.count() / 86400) +
           " day(s) ago: PocketBase refuses every store call until it holds a valid token";
  // With 200000 seconds left, the text would say 2 days and 7 hours.
  if (left < kTokenWarningWindow)
    return "PB_TOKEN expires in " + std::to_string(left.count() / 86400) + " day(s) and " +
           std::to_string(left.count() % 86400 / 3600) +
           " hour(s): replace it with a new long-lived superuser token before then";
  return std::nullopt;
}

}  // namespace pocketbase
