#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mock {

// The first number n >= `from` for which prefix + n (decimal) is not `held`. Generated
// identifiers thus never repeat one still held, also after deletions or with seed files whose
// numbering has gaps.
template <class Held>
std::int64_t firstFreeNumber(std::string_view prefix, std::int64_t from, const Held& held) {
  std::string candidate;
  for (std::int64_t n = from;; ++n) {
    candidate.assign(prefix);
    candidate += std::to_string(n);
    if (!held(std::string_view(candidate))) return n;
  }
}

// The same over the identifiers of `items`, the member `id` of each record.
template <class T>
std::int64_t firstFreeNumber(std::string_view prefix, std::int64_t from,
                             const std::vector<T>& items, std::string T::*id) {
  std::unordered_set<std::string_view> held;
  held.reserve(items.size());
  for (const auto& r : items) held.insert(r.*id);
  return firstFreeNumber(prefix, from, [&](std::string_view c) { return held.contains(c); });
}

}  // namespace mock
