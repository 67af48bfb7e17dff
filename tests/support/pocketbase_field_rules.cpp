/*
 * Computes the size limits and validation errors a collection's schema puts on a record, and turns
 * texts sent for json fields into JSON values. Settings are read from a field's raw definition,
 * where an absent, a non-numeric and a zero setting look the same, and the functions that use them
 * put in the defaults. The body limit and the per-field check take a json field's maximum from one
 * place, so a changed maxSize moves both. Nothing here keeps state between calls.
 */
#include "support/pocketbase_field_rules.h"

#include <boost/json/parse.hpp>
#include <string>

#include "internal/platform/json.h"

namespace support {

namespace bj = boost::json;

namespace {

// core/field_text.go: `max` 0 means this many characters.
constexpr std::int64_t kDefaultTextMax = 5000;
// core/field_json.go DefaultJSONFieldMaxSize.
constexpr std::int64_t kDefaultJsonMaxSize = std::int64_t{1} << 20;

std::int64_t setting(const pocketbase::SchemaField& f, std::string_view key) {
  const bj::value* v = f.definition.if_contains(key);
  return v && v->is_number() ? v->to_number<std::int64_t>() : 0;
}

std::int64_t jsonMaxSize(const pocketbase::SchemaField& f) {
  std::int64_t maxSize = setting(f, "maxSize");
  return maxSize > 0 ? maxSize : kDefaultJsonMaxSize;
}

// Characters as Go counts them (len([]rune(s))): UTF-8 sequences.
std::int64_t characters(std::string_view s) {
  std::int64_t n = 0;
  // Counts the bytes that do not continue a sequence (10xxxxxx). For "é", bytes C3 A9, only C3
  // counts, giving 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The stored size PocketBase measures: the value as Go's encoding/json writes it (keys
// sorted, < > & U+2028 U+2029 escaped, numbers in their shortest form); null stores nothing.
std::int64_t storedSize(const bj::value& v) {
  if (v.is_null()) return 0;
  auto text = platform::json::toText(platform::json::sortedKeys(v));
  // A value that cannot be written counts as 0 and so passes the size limit.
  return text ? static_cast<std::int64_t>(text->size()) : 0;
}

bj::object failure(std::string_view code, std::string message, bj::object params) {
  return bj::object{{"code", code}, {"message", std::move(message)}, {"params", std::move(params)}};
}

}  // namespace

std::int64_t recordBodyLimit(const pocketbase::SchemaCollection& c) {
  std::int64_t limit = kPocketBaseMaxBodySize;
  // Two json fields without a maxSize give 32 + 1 + 1 = 34 MiB.
  for (const auto& f : c.fields)
    if (f.type == "json") limit += jsonMaxSize(f);
  return limit;
}

bj::value jsonFieldValue(const bj::value& sent) {
  if (!sent.is_string()) return sent;
  std::string_view s = sent.get_string();
  if (s.empty()) return sent;
  if (s == "null") return nullptr;
  if (s == "true" || s == "false") return s == "true";
  char first = s.front();
  if ((first >= '0' && first <= '9') || first == '-' || first == '"' || first == '[' ||
      first == '{') {
    // The whole text has to be one JSON value: "12 apples" fails to parse and falls through to the
    // return of the text itself.
    boost::system::error_code ec;
    bj::value parsed = bj::parse(s, ec);
    if (!ec) return parsed;
  }
  return sent;
}

bj::object fieldErrors(const pocketbase::SchemaCollection& c, const bj::object& record) {
  bj::object errors;
  for (const auto& f : c.fields) {
    const bj::value* v = record.if_contains(f.name);
    if (!v || f.name == "id") continue;
    // An empty text skips both limits, so a `min` of 3 refuses "ab" (length 2) but lets ""
    // through.
    if (f.type == "text" && v->is_string() && !v->get_string().empty()) {
      std::int64_t length = characters(v->get_string());
      std::int64_t min = setting(f, "min");
      std::int64_t max = setting(f, "max");
      if (max == 0) max = kDefaultTextMax;
      if (min > 0 && length < min)
        errors[f.name] = failure("validation_min_text_constraint",
                                 "Must be at least " + std::to_string(min) + " character(s).",
                                 bj::object{{"min", min}});
      else if (length > max)
        errors[f.name] = failure("validation_max_text_constraint",
                                 "Must be no more than " + std::to_string(max) + " character(s).",
                                 bj::object{{"max", max}});
    } else if (f.type == "json" && storedSize(*v) > jsonMaxSize(f)) {
      std::int64_t maxSize = jsonMaxSize(f);
      errors[f.name] =
          failure("validation_json_size_limit",
                  "The maximum allowed JSON size is " + std::to_string(maxSize) + " bytes.",
                  bj::object{{"maxSize", maxSize}});
    }
  }
  return errors;
}

}  // namespace support
