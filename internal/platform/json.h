#pragma once

// The server's JSON rules, shared by every body it writes and every request body and data
// file it reads. Records convert to Boost.JSON values (objects in field order) with
// `toJson(record)` and back with `decodeJson(value, record)`, both found by argument-dependent
// lookup; free-form objects are written with their keys sorted (`sortedKeys`).

#include <boost/container/small_vector.hpp>
#include <boost/json/value.hpp>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json_arena.h"

namespace platform::json {

namespace bj = boost::json;

// Deepest nesting accepted when reading.
inline constexpr std::size_t kMaxDepth = 10000;

// ---- writing ----

// Appends the compact JSON text of `v`: strings with the HTML-safe escapes and invalid UTF-8
// replaced by U+FFFD, integers as integers, doubles in their shortest round-trip form.
// Fails (and leaves `out` unspecified) when a number is not finite.
Status write(std::string& out, const bj::value& v);
// The compact JSON text of `v`.
Result<std::string> toText(const bj::value& v);
// Appends `s` as a quoted, escaped JSON string.
void writeString(std::string& out, std::string_view s);
// Appends the JSON form of a finite double.
void writeDouble(std::string& out, double d);

// A deep copy of `v` in which every object has its keys sorted by byte value.
bj::value sortedKeys(const bj::value& v);

// ---- reading ----

// Reads the first JSON value of `text`; whatever follows it is ignored. Fails on empty or
// malformed input, nesting deeper than kMaxDepth, and numbers out of the double range. The
// value lives in `storage` (the default memory resource when none is given).
Result<bj::value> parse(std::string_view text, bj::storage_ptr storage = {});

// Decode failures carry this condition.
PLATFORM_NAMED_ERROR(ErrDecode, "json: cannot decode");

Error typeError(std::string_view want, const bj::value& got);

Status decodeInto(const bj::value& v, std::string& out);
Status decodeInto(const bj::value& v, bool& out);
Status decodeInto(const bj::value& v, double& out);
Status decodeInto(const bj::value& v, bj::value& out);   // free-form: kept as it is
Status decodeInto(const bj::value& v, bj::object& out);  // free-form object

// Integer fields: a fraction or a value out of the field's range fails.
Result<std::int64_t> toInt64(const bj::value& v);
template <std::integral T>
requires(!std::same_as<T, bool>) Status decodeInto(const bj::value& v, T& out) {
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return fail(ErrDecode.withText("json: number out of range"));
    out = static_cast<T>(v.get_uint64());
    return {};
  }
  auto n = toInt64(v);
  if (!n) return std::unexpected(n.error());
  if constexpr (std::is_signed_v<T>) {
    if (*n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max())
      return fail(ErrDecode.withText("json: number out of range"));
  } else {
    if (*n < 0 || static_cast<std::uint64_t>(*n) > std::numeric_limits<T>::max())
      return fail(ErrDecode.withText("json: number out of range"));
  }
  out = static_cast<T>(*n);
  return {};
}

// Records: `decodeJson(const bj::value&, Record&)` found by argument-dependent lookup.
template <class T>
concept DecodableRecord = requires(const bj::value& v, T& r) {
  { decodeJson(v, r) } -> std::same_as<Status>;
};
template <DecodableRecord T>
Status decodeInto(const bj::value& v, T& out) {
  return decodeJson(v, out);
}

template <class T>
Status decodeInto(const bj::value& v, std::vector<T>& out);
template <class T>
Status decodeInto(const bj::value& v, std::optional<T>& out) {
  if (v.is_null()) return {};  // null leaves the field as it is
  T tmp = out ? std::move(*out) : T{};
  auto st = decodeInto(v, tmp);
  out = std::move(tmp);
  return st;
}
template <class T>
Status decodeInto(const bj::value& v, std::vector<T>& out) {
  if (!v.is_array()) return fail(typeError("array", v));
  const auto& a = v.get_array();
  out.clear();
  out.reserve(a.size());
  for (const auto& e : a) {
    T item{};
    if (!e.is_null()) {
      auto st = decodeInto(e, item);
      if (!st) return st;
    }
    out.push_back(std::move(item));
  }
  return {};
}

// The JSON keys of one record for decoding. Each key of the input object, in order, goes to
// the field with exactly that key, else to the first field whose key matches ignoring ASCII
// letter case; unknown keys are ignored, a later duplicate overwrites an earlier one, and
// null leaves a field as it is.
class Fields {
 public:
  template <class T>
  Fields& add(std::string_view key, T& target) {
    entries_.push_back({key, [&target](const bj::value& v) { return decodeInto(v, target); }});
    return *this;
  }
  // A field with a decoder of its own.
  Fields& add(std::string_view key, std::function<Status(const bj::value&)> decoder) {
    entries_.push_back({key, std::move(decoder)});
    return *this;
  }
  // Decodes an object into the fields; JSON null changes nothing; other types fail.
  Status decode(const bj::value& v) const;

 private:
  struct Entry {
    std::string_view key;
    std::function<Status(const bj::value&)> decode;
  };
  // Inline room for the fields of every record, so that decoding one allocates nothing here.
  boost::container::small_vector<Entry, 16> entries_;
};

// Parses `text` and decodes it into `out`: the request-body rules in one call. The parsed value
// lives in an arena for the call only.
template <class T>
Status decodeBody(std::string_view text, T& out) {
  BodyArena arena(text.size());
  auto v = parse(text, arena.storage());
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return {};
  return decodeInto(*v, out);
}

// ---- encoding helpers ----

// Records: `toJson(const Record&) -> bj::value` found by argument-dependent lookup.
template <class T>
concept EncodableRecord = requires(const T& r) {
  { toJson(r) } -> std::convertible_to<bj::value>;
};

inline bj::value toValue(const std::string& s) {
  return bj::value(s);
}
inline bj::value toValue(std::string_view s) {
  return bj::value(s);
}
inline bj::value toValue(const char* s) {
  return bj::value(s);
}
inline bj::value toValue(bool b) {
  return bj::value(b);
}
inline bj::value toValue(double d) {
  return bj::value(d);
}
inline bj::value toValue(const bj::value& v) {
  return v;
}
template <std::integral T>
requires(!std::same_as<T, bool>) bj::value toValue(T n) {
  if constexpr (std::is_signed_v<T>)
    return bj::value(static_cast<std::int64_t>(n));
  else
    return bj::value(static_cast<std::uint64_t>(n));
}
template <EncodableRecord T>
bj::value toValue(const T& r) {
  return toJson(r);
}
template <class T>
bj::value toValue(const std::vector<T>& list) {
  bj::array a;
  a.reserve(list.size());
  for (const auto& e : list) a.push_back(toValue(e));
  return a;
}
// A list that was never set is null; a set one, even empty, is an array.
template <class T>
bj::value toValue(const std::optional<T>& v) {
  return v ? toValue(*v) : bj::value(nullptr);
}

// Builds a record's JSON object in field order.
class ObjectBuilder {
 public:
  template <class T>
  ObjectBuilder& add(std::string_view key, const T& v) {
    obj_.emplace(key, toValue(v));
    return *this;
  }
  // Adds the field only when the string is non-empty ("omitted when empty").
  ObjectBuilder& addNonEmpty(std::string_view key, const std::string& s) {
    if (!s.empty()) obj_.emplace(key, s);
    return *this;
  }
  template <class T>
  ObjectBuilder& addIf(bool cond, std::string_view key, const T& v) {
    if (cond) add(key, v);
    return *this;
  }
  bj::object take() { return std::move(obj_); }
  operator bj::value() { return bj::value(std::move(obj_)); }

 private:
  bj::object obj_;
};

// Case-insensitive comparison of ASCII letters (JSON key matching).
bool equalFold(std::string_view a, std::string_view b);

}  // namespace platform::json
