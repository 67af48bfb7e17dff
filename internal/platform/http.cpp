#include "internal/platform/http.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse_query.hpp>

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

std::string Request::query(std::string_view name) const {
  auto parsed = boost::urls::parse_query(rawQuery);
  if (!parsed) return {};
  boost::urls::encoding_opts opt;
  opt.space_as_plus = true;
  for (auto p : *parsed) {
    if (p.key.decode(opt) == name) return p.has_value ? p.value.decode(opt) : std::string();
  }
  return {};
}

}  // namespace platform::http
