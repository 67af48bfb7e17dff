#pragma once

// The server's JSON rules, shared by every body it writes and every request body and data
// file it reads. Records convert to Boost.JSON values (objects in field order) with
// `toJson(record)` and back with `decodeJson(value, record)`, both found by argument-dependent
// lookup; free-form objects are written with their keys sorted (`sortedKeys`).

#include <boost/json/value.hpp>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/platform/error.h"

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
// Appends `s` escaped as writeString does, without the quotes. Texts cut next to an ASCII
// character escape piece by piece as they do whole, so one string can be written in pieces.
void writeStringContent(std::string& out, std::string_view s);
// Appends the JSON form of a finite double.
void writeDouble(std::string& out, double d);

// A deep copy of `v` in which every object has its keys sorted by byte value.
bj::value sortedKeys(const bj::value& v);

// ---- reading ----
//
// Numbers become the nearest double (correctly rounded), or int64 / uint64 when they are
// integers that fit; strings become valid UTF-8, an invalid byte or an escaped lone surrogate
// turning into U+FFFD. Empty or malformed text, nesting deeper than kMaxDepth and numbers
// beyond the double range fail.

struct ReadOptions {
  // The text must hold one value and nothing after it but white space (a whole document);
  // otherwise whatever follows the first value is ignored (a request body).
  bool whole = false;
  // Members whose key matches one of these (as record keys match) are kept as raw values
  // (see RawJson): their value in the tree is the node that rawText reads. Any valid number
  // is accepted inside them.
  std::span<const std::string_view> rawKeys = {};
  // Where the value lives; the default resource when null.
  bj::storage_ptr storage = {};
};
Result<bj::value> read(std::string_view text, const ReadOptions& options);

// Reads the first JSON value of `text`; whatever follows it is ignored.
Result<bj::value> parse(std::string_view text, bj::storage_ptr storage = {});
// Reads `text` as one whole JSON document.
Result<bj::value> parseDocument(std::string_view text, bj::storage_ptr storage = {});

// A JSON value kept as the text it arrived as, white space removed: numbers and escapes as
// written, except that invalid UTF-8 and escaped lone surrogates read as U+FFFD and < > &
// U+2028 U+2029 are escaped as in every answer. Empty for none (written as null).
class RawJson {
 public:
  RawJson() = default;
  // The compact text of the one JSON value in `text`; fails when it is no such value.
  static Result<RawJson> fromText(std::string_view text);
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  bool isObject() const { return !text_.empty() && text_.front() == '{'; }
  friend bool operator==(const RawJson&, const RawJson&) = default;

 private:
  std::string text_;
};
// The raw text a value tree holds in place of a value (from `read` with raw keys, or from
// toValue of a RawJson); nothing for any other value. The writer writes that text.
std::optional<std::string_view> rawText(const bj::value& v);
// Appends the compact text of the JSON value `text` (see RawJson); fails when it is not one.
Status writeRaw(std::string& out, std::string_view text);

// The record keys to keep raw while reading a T: T::kRawJsonKeys when it has them.
template <class T>
struct RawKeysOf {
  static constexpr std::span<const std::string_view> keys = {};
};
template <class T>
requires requires {
  T::kRawJsonKeys;
}
struct RawKeysOf<T> {
  static constexpr std::span<const std::string_view> keys = T::kRawJsonKeys;
};
template <class T>
struct RawKeysOf<std::vector<T>> : RawKeysOf<T> {};
template <class T>
struct RawKeysOf<std::optional<T>> : RawKeysOf<T> {};

// Decode failures carry this condition.
PLATFORM_NAMED_ERROR(ErrDecode, "json: cannot decode");

Error typeError(std::string_view want, const bj::value& got);

Status decodeInto(const bj::value& v, std::string& out);
Status decodeInto(const bj::value& v, bool& out);
Status decodeInto(const bj::value& v, double& out);
Status decodeInto(const bj::value& v, bj::value& out);   // free-form: kept as it is
Status decodeInto(const bj::value& v, bj::object& out);  // free-form object
Status decodeInto(const bj::value& v, RawJson& out);     // null leaves it empty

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
// the field with exactly that key, else to the first field whose key it matches (keyMatches);
// unknown keys are ignored, a later duplicate overwrites an earlier one, and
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
  std::vector<Entry> entries_;
};

// Reads `text` and decodes it into `out`; JSON null leaves `out` as it is.
template <class T>
Status decodeText(std::string_view text, T& out, bool whole, bj::storage_ptr storage) {
  auto v = read(text, {.whole = whole, .rawKeys = RawKeysOf<T>::keys, .storage = storage});
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return {};
  return decodeInto(*v, out);
}
// The request-body rules in one call: the first value of `text`, the rest ignored.
template <class T>
Status decodeBody(std::string_view text, T& out, bj::storage_ptr storage = {}) {
  return decodeText(text, out, false, std::move(storage));
}
// A whole document (a data file, the administrator list, a token payload): one value and
// nothing after it but white space.
template <class T>
Status decodeDocument(std::string_view text, T& out, bj::storage_ptr storage = {}) {
  return decodeText(text, out, true, std::move(storage));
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
// The node that the writer writes as the raw text; null when empty.
bj::value toValue(const RawJson& raw);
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

// Case-insensitive comparison of ASCII letters (header names, schemes).
bool equalFold(std::string_view a, std::string_view b);
// Whether the key `key` read from JSON names the record key `recordKey` (ASCII): equal under
// Unicode simple case folding, which for ASCII targets adds "ſ" (U+017F) as s and the Kelvin
// sign (U+212A) as k to ASCII letter case.
bool keyMatches(std::string_view recordKey, std::string_view key);

}  // namespace platform::json
