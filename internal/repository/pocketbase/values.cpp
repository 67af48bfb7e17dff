/*
 * Turns loosely typed JSON fields into fixed C++ types without reporting errors. The readers share
 * one lookup, which answers a null pointer for a missing field, and check the kind of the value
 * before using it. Single numbers and the elements of JSON lists go through the same conversion.
 * Lists and objects stored as text are parsed first, and a failed parse gives no result.
 */
#include "internal/repository/pocketbase/values.h"

#include <cmath>
#include <limits>

namespace pocketbase {

namespace {

// The pointer leads into `r`, so it holds only while the record lives unchanged. A field holding
// JSON null gives a real pointer and is turned away by the readers' kind checks.
const bj::value* field(const Record& r, std::string_view name) {
  auto it = r.find(name);
  return it == r.end() ? nullptr : &it->value();
}

// A double truncated toward zero, held to the int64 range (the cast alone is undefined
// outside it).
std::int64_t truncate(double d) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // NaN fails both comparisons below and would otherwise reach the cast.
  if (std::isnan(d)) return 0;
  // 2^63 is exact as a double but one above the largest int64, hence >= here; -2^63 itself fits,
  // hence < below.
  if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (d < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// A JSON number as an integer; nothing for other values.
std::optional<std::int64_t> numberValue(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::int64:
      return v.get_int64();
    case bj::kind::uint64:
      // Compared as unsigned before the cast, so 2^63 becomes the int64 maximum instead of a
      // negative number.
      return v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(v.get_uint64());
    case bj::kind::double_:
      return truncate(v.get_double());
    default:
      return std::nullopt;
  }
}

}  // namespace

std::int64_t intVal(const Record& r, std::string_view name) {
  const bj::value* v = field(r, name);
  if (!v) return 0;
  return numberValue(*v).value_or(0);
}

std::string strVal(const Record& r, std::string_view name) {
  const bj::value* v = field(r, name);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

bool boolVal(const Record& r, std::string_view name) {
  const bj::value* v = field(r, name);
  return v && v->is_bool() && v->get_bool();
}

std::optional<std::vector<std::string>> strSlice(const Record& r, std::string_view name) {
  const bj::value* v = field(r, name);
  if (!v) return std::nullopt;
  if (v->is_array()) {
    std::vector<std::string> out;
    for (const auto& e : v->get_array()) {
      // ["a", 1, "b"] gives "a" and "b"; a list without texts gives an empty list, not none.
      if (e.is_string()) out.emplace_back(e.get_string());
    }
    return out;
  }
  if (v->is_string()) {
    auto parsed = platform::json::parseDocument(v->get_string());
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<std::string> out;
    if (!platform::json::decodeInto(*parsed, out)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<bj::object> jsonMap(const Record& r, std::string_view name) {
  const bj::value* v = field(r, name);
  if (!v) return std::nullopt;
  if (v->is_object()) return v->get_object();
  if (v->is_string()) {
    auto parsed = platform::json::parseDocument(v->get_string());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed->get_object());
  }
  return std::nullopt;
}

std::optional<std::vector<std::int64_t>> intSlice(const Record& r, std::string_view name) {
  const bj::value* v = field(r, name);
  if (!v) return std::nullopt;
  if (v->is_array()) {
    std::vector<std::int64_t> out;
    for (const auto& e : v->get_array()) {
      // [1.9, "x", -1.9] gives 1 and -1: the empty optional lets "x" be dropped rather than read
      // as 0.
      if (auto n = numberValue(e)) out.push_back(*n);
    }
    return out;
  }
  if (v->is_string()) {
    auto parsed = platform::json::parseDocument(v->get_string());
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<std::int64_t> out;
    if (!platform::json::decodeInto(*parsed, out)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace pocketbase
