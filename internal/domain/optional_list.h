#pragma once

#include <optional>
#include <vector>

namespace domain {

// The items of a list that may never have been set (null in JSON): none when unset.
template <class T>
const std::vector<T>& orEmpty(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> empty;
  return list ? *list : empty;
}

}  // namespace domain
