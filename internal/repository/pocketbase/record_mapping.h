#pragma once

// The PocketBase fields of a described record (platform/record.h), both ways: each field is
// stored under its `store` name, the identifier excepted, which is the record's own `id` that
// the server assigns. Fields are read with the readers of values.h, so a field stored with
// another type reads as empty.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/record.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

// The record's own identifier: read from every record, never written.
inline constexpr std::string_view kRecordId = "id";

namespace detail {

inline void readField(const Record& r, std::string_view name, std::string& out) {
  out = strVal(r, name);
}
inline void readField(const Record& r, std::string_view name, bool& out) {
  out = boolVal(r, name);
}
inline void readField(const Record& r, std::string_view name, std::int64_t& out) {
  out = intVal(r, name);
}
inline void readField(const Record& r, std::string_view name,
                      std::optional<std::vector<std::int64_t>>& out) {
  out = intSlice(r, name);
}

}  // namespace detail

// The body of a create or update: every field but the identifier, empty values included.
template <platform::record::Described T>
bj::object storedFields(const T& value) {
  bj::object fields;
  platform::record::forEachField<T>([&](const auto& f) {
    if (f.store != kRecordId) fields.emplace(f.store, platform::json::toValue(value.*f.member));
  });
  return fields;
}

// A record as T: every field read from its stored one.
template <platform::record::Described T>
T fromRecord(const Record& r) {
  T value{};
  platform::record::forEachField<T>(
      [&](const auto& f) { detail::readField(r, f.store, value.*f.member); });
  return value;
}

}  // namespace pocketbase
