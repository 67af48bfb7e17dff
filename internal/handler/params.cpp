#include "internal/handler/params.h"

#include <charconv>

namespace handler {

std::optional<std::int64_t> parseDecimal(std::string_view s) {
  // from_chars takes a minus sign but not a plus sign.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace handler
