#pragma once

// Size limits on the texts of request bodies, so that no stored record can hold more than a
// reader should be sent: each string of a catalogue record, and a whole system-log entry.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/domain/catalogue_text.h"
#include "internal/platform/json.h"

namespace handler {

struct TextLimits {
  std::size_t each;  // bytes of any one string, key or value
  // Bytes of all strings, with kValueCost more for every value (about what a value takes in
  // memory beside its text), so many tiny values weigh what they cost.
  std::size_t total;
};
inline constexpr std::size_t kValueCost = 16;

// Term, alias, block-type, loop-group, template and firmware texts.
inline constexpr TextLimits kCatalogueTexts{domain::kCatalogueTextBytes, SIZE_MAX};
// A system-log entry: message, details and the other fields together.
inline constexpr TextLimits kLogEntryTexts{32 * 1024, 32 * 1024};

// Whether every string in `v`, at any depth, and all of them together keep within `limits`.
bool textsWithin(const platform::json::bj::value& v, const TextLimits& limits);

// platform::json::decodeBody that fails also when the body's texts pass `limits`.
template <class T>
platform::Status decodeBodyWithin(std::string_view body, T& out, const TextLimits& limits) {
  auto v = platform::json::read(body, {.rawKeys = platform::json::RawKeysOf<T>::keys});
  if (!v) return std::unexpected(v.error());
  if (!textsWithin(*v, limits)) return platform::fail("request body: text too long");
  if (v->is_null()) return {};
  return platform::json::decodeInto(*v, out);
}

}  // namespace handler
