#include "internal/platform/http.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <optional>

#include "internal/platform/json.h"

namespace platform::http {

std::string_view Headers::get(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (json::equalFold(k, name)) return v;
  return {};
}

bool Headers::has(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (json::equalFold(k, name)) return true;
  return false;
}

void Headers::set(std::string_view name, std::string value) {
  std::erase_if(fields_, [&](const auto& f) { return json::equalFold(f.first, name); });
  fields_.emplace_back(std::string(name), std::move(value));
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return {};
}

namespace {

// The percent-decoded form of one part of a query pair ("+" is a blank); nothing when the part
// holds a bad escape.
std::optional<std::string> decodeQueryPart(std::string_view part) {
  auto encoded = boost::urls::make_pct_string_view(part);
  if (!encoded) return std::nullopt;
  boost::urls::encoding_opts opt;
  opt.space_as_plus = true;
  return encoded->decode(opt);
}

}  // namespace

std::string Request::query(std::string_view name) const {
  // Pairs are split at "&"; a pair with a semicolon or a bad escape is dropped alone.
  std::string_view rest = rawQuery;
  for (;;) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (pair.find(';') == std::string_view::npos) {
      std::size_t eq = pair.find('=');
      auto key = decodeQueryPart(pair.substr(0, eq));
      auto value = decodeQueryPart(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
      if (key && value && *key == name) return *value;
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace platform::http
