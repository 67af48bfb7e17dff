#include "internal/platform/http_target.h"

#include <algorithm>
#include <boost/url/pct_string_view.hpp>
#include <optional>

#include "internal/platform/json.h"

namespace platform::http {

namespace {

// The part of an absolute http(s) URL after its authority (empty when the URL names neither
// path nor query), or nothing for any other text.
std::optional<std::string_view> afterAuthority(std::string_view target) {
  std::size_t colon = target.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view scheme = target.substr(0, colon);
  if (!json::equalFold(scheme, "http") && !json::equalFold(scheme, "https")) return std::nullopt;
  std::string_view rest = target.substr(colon + 3);
  return rest.substr(std::min(rest.find_first_of("/?"), rest.size()));
}

}  // namespace

Status setTarget(Request& r, std::string_view target) {
  for (char c : target) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return fail("http: invalid control character in request target");
  }
  std::string_view origin = target;
  if (target != "*" && !target.starts_with('/')) {
    auto rest = afterAuthority(target);
    if (!rest) return fail("http: malformed request target");
    origin = *rest;
  }

  std::size_t question = origin.find('?');
  std::string_view rawPath = origin.substr(0, question);
  if (rawPath.empty()) rawPath = "/";
  std::string_view rawQuery =
      question == std::string_view::npos ? std::string_view() : origin.substr(question + 1);
  auto encoded = boost::urls::make_pct_string_view(rawPath);
  if (!encoded) return fail("http: malformed percent escape in request path");

  // `target` may be r.target itself, so it is copied last.
  r.rawPath = rawPath;
  r.path = encoded->decode();
  r.rawQuery = rawQuery;
  r.target = target;
  return {};
}

}  // namespace platform::http
