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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json_arena.h"
#include "internal/platform/record.h"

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
// Appends the text `write` gives for sortedKeys(v), without making the copy.
Status writeSorted(std::string& out, const bj::value& v);
Status writeSorted(std::string& out, const bj::object& o);

// Whether `v` nests objects and lists at most `limit` levels deep (a scalar has none, [] one,
// [[1]] two). Walks without recursion, stopping at the first level too deep.
bool withinDepth(const bj::value& v, std::size_t limit);
bool withinDepth(const bj::object& o, std::size_t limit);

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

// Records: `decodeJson(const bj::value&, Record&)`, or a field table `jsonFields(Record&)`
// (see Fields), found by argument-dependent lookup.
template <class T>
concept DecodableRecord = requires(const bj::value& v, T& r) {
  { decodeJson(v, r) } -> std::same_as<Status>;
}
|| requires(T& r) {
  jsonFields(r);
};
template <DecodableRecord T>
Status decodeInto(const bj::value& v, T& out) {
  if constexpr (requires { jsonFields(out); })
    return jsonFields(out).decode(v);
  else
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

// ---- decoding straight from text ----
//
// A large body is decoded from its text into the records without building its value first.
// That path only ever succeeds with the records the value path gives: it reads on the same
// rules, and gives up (false) on anything else, such as malformed text, a type error or a field
// named twice in one object, so that decodeBody then decodes through the value, which also
// gives the error.

namespace detail {
class Reader;
}

// The JSON text of one value, read piece by piece. Every call skips white space first.
class TextSource {
 public:
  TextSource(std::string_view text, bj::storage_ptr storage);
  ~TextSource();
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  // What the next value is, by its first character (Other: a number, a boolean or no value).
  enum class Next { Null, String, Array, Object, Other };
  Next next();
  bool skipNull();
  // A string's decoded text, valid until the next call; false for any other value.
  bool string(std::string_view& text);
  // The same, assigned to `out` (left as it was when false).
  bool string(std::string& out);
  // The next value, whatever it is, in the source's storage or in `storage`.
  std::optional<bj::value> value();
  std::optional<bj::value> value(bj::storage_ptr storage);
  // A number, true or false into `out` (which needs no storage); false for any other value.
  bool scalar(bj::value& out);
  // Opens the next value as an object or array; then nextMember / nextElement move to each
  // member (its key read, valid until the next call) or element in turn, and set `end` instead
  // when the container closes.
  bool beginObject();
  // beginObject, or reads the value as null (and sets `null`) when it starts as null does.
  bool beginObjectOrNull(bool& null);
  bool nextMember(std::string_view& key, bool& end);
  // A member as nextMember reads it for a caller that expects the key `expected` next.
  struct Member {
    std::string_view key;  // its decoded text, valid until the next call
    bool expected;         // the key was written as `expected` is, so it was not scanned
    bool null;             // its value starts as null does (next() would say Null)
  };
  // `expected` holds printable ASCII other than " and \ (the key decodes to its own bytes),
  // or is empty.
  bool nextMember(std::string_view expected, Member& member, bool& end);
  bool beginArray();
  bool nextElement(bool& end);

 private:
  std::unique_ptr<detail::Reader> reader_;
};

// Decodes the next value into `out` on decodeInto's rules; the caller handles null.
inline bool decodeFrom(TextSource& in, std::string& out) {
  return in.string(out);
}
template <class T>
bool decodeFrom(TextSource& in, std::vector<T>& out);
template <class T>
bool decodeFrom(TextSource& in, std::optional<T>& out);
template <class T>
bool decodeFrom(TextSource& in, T& out);
// A described record (record.h) straight from text; defined in json_record.h.
template <record::Described T>
bool decodeRecordFrom(TextSource& in, T& r);

// The JSON keys of one record for decoding. Each key of the input object, in order, goes to
// the field with exactly that key, else to the first field whose key it matches (keyMatches);
// unknown keys are ignored, a later duplicate overwrites an earlier one, and
// null leaves a field as it is.
//
// A record that declares its table as `Fields jsonFields(Record&)` (found by
// argument-dependent lookup) is decoded through it from a value and straight from text alike.
// The table is built in a named Fields that is returned (a chain of add() returns a
// reference, which would be copied).
class Fields {
 public:
  template <class T>
  Fields& add(std::string_view key, T& target) {
    entries_.push_back({key, &target,
                        [](const bj::value& v, void* t, const Entry&) {
                          return decodeInto(v, *static_cast<T*>(t));
                        },
                        [](TextSource& in, void* t, const Entry&) {
                          return decodeFrom(in, *static_cast<T*>(t));
                        }});
    return *this;
  }
  // A field decoded by functions of its own, given the field; without `fromText` the text
  // path reads the value first. `fromText` must decode as `fromValue` does.
  template <class T>
  Fields& add(std::string_view key, T& target,
              Status (*fromValue)(const bj::value&, std::type_identity_t<T>&),
              bool (*fromText)(TextSource&, std::type_identity_t<T>&) = nullptr) {
    using ValueFn = Status (*)(const bj::value&, T&);
    using TextFn = bool (*)(TextSource&, T&);
    auto byValue = +[](const bj::value& v, void* t, const Entry& e) {
      return reinterpret_cast<ValueFn>(e.ownValue)(v, *static_cast<T*>(t));
    };
    auto byText = +[](TextSource& in, void* t, const Entry& e) {
      return reinterpret_cast<TextFn>(e.ownText)(in, *static_cast<T*>(t));
    };
    auto throughValue = +[](TextSource& in, void* t, const Entry& e) {
      auto v = in.value();
      return v && reinterpret_cast<ValueFn>(e.ownValue)(*v, *static_cast<T*>(t)).has_value();
    };
    entries_.push_back({key, &target, byValue, fromText ? byText : throughValue, -1,
                        reinterpret_cast<void (*)()>(fromValue),
                        reinterpret_cast<void (*)()>(fromText)});
    return *this;
  }
  // A field with a decoder of its own; from text it reads the value first.
  Fields& add(std::string_view key, std::function<Status(const bj::value&)> decoder) {
    return add(key, std::move(decoder), {});
  }
  // The same with a decoder from text as well, which must decode as `decoder` does.
  Fields& add(std::string_view key, std::function<Status(const bj::value&)> decoder,
              std::function<bool(TextSource&)> fromText) {
    entries_.push_back(
        {key, nullptr, nullptr, nullptr, static_cast<int>(custom_.size()), nullptr, nullptr});
    custom_.push_back({std::move(decoder), std::move(fromText)});
    return *this;
  }
  // Decodes an object into the fields; JSON null changes nothing; other types fail.
  Status decode(const bj::value& v) const;
  // The same from text; false also when a field is named twice in the object (a later
  // duplicate key replaces the earlier one in the value, which this path does not follow).
  bool decode(TextSource& in) const { return decode(in, nullptr, nullptr, false); }

  // Whether this table, built for the record at `record` of `size` bytes, serves every record
  // of its type: each field lies inside the record, none has a std::function decoder, and no
  // key is named twice. A table that does is made ready for decodeAt. See sharedFields.
  bool share(const void* record, std::size_t size);
  // Decodes into the record at `record` with a movable table built for the one at `built`.
  bool decodeAt(TextSource& in, const void* built, void* record) const {
    return decode(in, built, record, true);
  }

 private:
  struct Entry {
    std::string_view key;
    void* target;
    Status (*fromValue)(const bj::value&, void*, const Entry&);
    bool (*fromText)(TextSource&, void*, const Entry&);
    int custom = -1;  // the position in custom_ of a field with std::function decoders, else -1
    void (*ownValue)() = nullptr;  // a field's own decoders (typed as the field)
    void (*ownText)() = nullptr;
    bool plain = false;  // the key holds printable ASCII other than " and \ only (share sets it)
  };
  struct Custom {
    std::function<Status(const bj::value&)> fromValue;
    std::function<bool(TextSource&)> fromText;  // may be empty
  };
  const Entry* find(std::string_view key) const;
  // `built` and `record` as for decodeAt (both null: this table's own targets). With `inOrder`
  // each key is first compared with the entry after the last one matched, as keys usually come
  // in the table's order; tables whose keys are unique only (movable ones).
  bool decode(TextSource& in, const void* built, void* record, bool inOrder) const;

  // Room for the fields of every record, so that decoding one allocates nothing here.
  boost::container::small_vector<Entry, 16> entries_;
  boost::container::small_vector<Custom, 1> custom_;
};

// The field table of a record type built once, on a record of its own, for decoding any
// record of the type from text (Fields::decodeAt), when the table allows it (`movable`).
// Building the table for every record decoded was a sixth of a large body's decode.
template <class T>
struct SharedFields {
  T model{};
  Fields fields = jsonFields(model);
  bool movable = fields.share(&model, sizeof(T));
};
template <class T>
const SharedFields<T>& sharedFields() {
  static const SharedFields<T> shared;
  return shared;
}

template <class T>
bool decodeFrom(TextSource& in, std::vector<T>& out) {
  if (!in.beginArray()) return false;
  out.clear();
  for (;;) {
    bool end = false;
    if (!in.nextElement(end)) return false;
    if (end) return true;
    T& item = out.emplace_back();
    // A record's table reads null itself (leaving the record as it is) and saves a look.
    if constexpr (requires { jsonFields(item); }) {
      if (!decodeFrom(in, item)) return false;
    } else if (in.next() == TextSource::Next::Null) {
      if (!in.skipNull()) return false;
    } else if (!decodeFrom(in, item)) {
      return false;
    }
  }
}

template <class T>
bool decodeFrom(TextSource& in, std::optional<T>& out) {
  if (in.next() == TextSource::Next::Null) return in.skipNull();
  T tmp = out ? std::move(*out) : T{};
  const bool ok = decodeFrom(in, tmp);
  out = std::move(tmp);
  return ok;
}

template <class T>
bool decodeFrom(TextSource& in, T& out) {
  if constexpr (record::Described<T>) {
    return decodeRecordFrom(in, out);
  } else if constexpr (requires { jsonFields(out); }) {
    if constexpr (std::default_initializable<T>) {
      const auto& shared = sharedFields<T>();
      if (shared.movable) return shared.fields.decodeAt(in, &shared.model, &out);
    }
    return jsonFields(out).decode(in);
  } else if constexpr (std::is_arithmetic_v<T>) {
    bj::value v;
    return in.scalar(v) && decodeInto(v, out).has_value();
  } else {
    auto v = in.value();
    return v && decodeInto(*v, out).has_value();
  }
}

// Reads `text` and decodes it into `out`; JSON null leaves `out` as it is.
template <class T>
Status decodeText(std::string_view text, T& out, bool whole, bj::storage_ptr storage) {
  auto v = read(text, {.whole = whole, .rawKeys = RawKeysOf<T>::keys, .storage = storage});
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return {};
  return decodeInto(*v, out);
}
// Decodes the first value of `text` straight from the text into `out`, JSON null leaving it as
// it is. False when this path gives up (see TextSource), with `out` left as it was; then the
// value path decodes it, or gives the error. For records with a field table or a description.
template <class T>
bool decodeBodyText(std::string_view text, T& out, bj::storage_ptr storage) {
  TextSource in(text, std::move(storage));
  if (in.next() == TextSource::Next::Null) return in.skipNull();
  T attempt = out;
  if (!decodeFrom(in, attempt)) return false;
  out = std::move(attempt);
  return true;
}
// The request-body rules in one call: the first value of `text`, the rest ignored. Whatever
// is parsed lives in an arena for the call only. Records with a field table or a description
// are decoded straight from the text, and through the value only when that gives up.
template <class T>
Status decodeBody(std::string_view text, T& out) {
  BodyArena arena(text.size());
  if constexpr ((requires { jsonFields(out); } ||
                 record::Described<T>)&&RawKeysOf<T>::keys.empty()) {
    if (decodeBodyText(text, out, arena.storage())) return {};
  }
  return decodeText(text, out, false, arena.storage());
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
