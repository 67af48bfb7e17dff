#pragma once

// Readers of record fields. Records come back loosely typed (numbers as doubles, JSON fields
// as objects or as their text, lists of mixed values); each reader has a defined fallback
// instead of an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/json.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// An integer as it is; a number with a fraction truncated toward zero (saturating at the
// int64 range); anything else, a text included, or a missing field: 0.
std::int64_t intVal(const Record& r, std::string_view field);
// The text, or the empty text when the field holds no text.
std::string strVal(const Record& r, std::string_view field);
// The boolean, or false when the field holds no boolean.
bool boolVal(const Record& r, std::string_view field);

// A list: its text elements in order, the others dropped. A text: read as a JSON list of
// texts, none when it is not one. Anything else or a missing field: none.
std::optional<std::vector<std::string>> strSlice(const Record& r, std::string_view field);
// An object as it is. A text: read as a JSON object, none when it is not one. Anything else
// or a missing field: none.
std::optional<bj::object> jsonMap(const Record& r, std::string_view field);
// A list: its numbers in order, fractions truncated toward zero, the others dropped. A text:
// read as a JSON list of integers, none when it is not one. Anything else or a missing
// field: none.
std::optional<std::vector<std::int64_t>> intSlice(const Record& r, std::string_view field);

// The objects written as one JSON list and read back as records of type T by their JSON
// keys (unknown keys ignored, missing ones left empty); none when either step fails.
template <class T>
std::optional<std::vector<T>> decodeJSONSlice(const std::vector<Record>& items) {
  bj::array list;
  list.reserve(items.size());
  for (const auto& item : items) list.emplace_back(item);
  auto text = platform::json::toText(list);
  if (!text) return std::nullopt;
  auto parsed = platform::json::parseDocument(*text);
  if (!parsed) return std::nullopt;
  std::vector<T> out;
  if (!platform::json::decodeInto(*parsed, out)) return std::nullopt;
  return out;
}

}  // namespace pocketbase
