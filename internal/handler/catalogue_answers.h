#pragma once

// The success answers that the catalogue endpoints share.

#include <cstddef>
#include <memory>
#include <string>

#include "internal/handler/response.h"

namespace handler {

// data {"items":[...],"total":<number of items>}: the answer of a catalogue list, its records
// written one by one (writeOKItems).
template <class T>
void writeItems(http::Response& w, std::shared_ptr<const repository::Scan<T>> items) {
  const std::size_t total = items->size();
  writeOKItems(w, R"({"items":[)", itemsOf(std::move(items)),
               "],\"total\":" + std::to_string(total) + "}");
}

// data {"deleted":true}: the answer of a catalogue delete.
inline void writeDeleted(http::Response& w) {
  bj::object data;
  data.emplace("deleted", true);
  writeOK(w, data);
}

}  // namespace handler
