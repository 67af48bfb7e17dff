#include "internal/platform/http_target.h"

#include <boost/url/pct_string_view.hpp>

#include "internal/platform/json.h"

namespace platform::http {

namespace {

// The origin-form part of an absolute URL: from the first "/" after the authority, or "/"
// with the query when the URL names no path.
std::string_view stripSchemeAndAuthority(std::string_view target, std::string& scratch) {
  std::size_t colon = target.find("://");
  std::string_view scheme = target.substr(0, colon);
  if (colon == std::string_view::npos ||
      !(json::equalFold(scheme, "http") || json::equalFold(scheme, "https")))
    return {};
  std::string_view rest = target.substr(colon + 3);
  std::size_t start = rest.find_first_of("/?");
  if (start == std::string_view::npos) return "/";
  if (rest[start] == '/') return rest.substr(start);
  scratch = "/";
  scratch += rest.substr(start);
  return scratch;
}

}  // namespace

Status setTarget(Request& r, std::string_view target) {
  for (char c : target) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return fail("http: invalid control character in request target");
  }
  std::string scratch;
  std::string_view origin;
  if (target == "*") {
    origin = target;
  } else if (target.starts_with('/')) {
    origin = target;
  } else {
    origin = stripSchemeAndAuthority(target, scratch);
    if (origin.empty()) return fail("http: malformed request target");
  }

  std::size_t question = origin.find('?');
  std::string_view rawPath = origin.substr(0, question);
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
