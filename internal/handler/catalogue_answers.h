#pragma once

// The success answers that the catalogue endpoints share.

#include <cstdint>
#include <vector>

#include "internal/handler/response.h"

namespace handler {

// data {"items":[...],"total":<number of items>}: the answer of a catalogue list.
template <class T>
void writeItems(http::Response& w, const std::vector<T>& items) {
  bj::object data;
  data.emplace("items", platform::json::toValue(items));
  data.emplace("total", static_cast<std::int64_t>(items.size()));
  writeOK(w, data);
}

// data {"deleted":true}: the answer of a catalogue delete.
inline void writeDeleted(http::Response& w) {
  bj::object data;
  data.emplace("deleted", true);
  writeOK(w, data);
}

}  // namespace handler
