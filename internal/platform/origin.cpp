/*
 * Parses the text as an absolute URI, turns down the parts an origin cannot have, and rebuilds the
 * rest from lower-cased pieces.
 */
#include "internal/platform/origin.h"

#include <boost/url/parse.hpp>
#include <charconv>

#include "internal/platform/text.h"

namespace platform::http {

std::string canonicalOrigin(std::string_view value) {
  auto parsed = boost::urls::parse_absolute_uri(value);
  if (!parsed) return {};
  const boost::urls::url_view& u = *parsed;
  if (!u.has_authority() || u.has_userinfo() || u.encoded_host().empty() || u.has_query() ||
      u.has_fragment())
    return {};
  // The serialized form has no path, not even "/".
  if (!u.encoded_path().empty()) return {};

  std::string scheme = text::toLower(u.scheme());
  std::string origin = scheme + "://" + text::toLower(u.encoded_host());
  std::string_view port = u.port();
  if (!port.empty()) {
    unsigned number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // Digits too many for an unsigned show up in ec.
    if (ec != std::errc() || end != port.data() + port.size() || number > 65535) return {};
    bool isDefault = (scheme == "http" && number == 80) || (scheme == "https" && number == 443);
    if (!isDefault) origin += ":" + std::to_string(number);
  }
  return origin;
}

}  // namespace platform::http
