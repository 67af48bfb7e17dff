#pragma once

// The JSON form of described records (record.h), on the rules of json.h: an object with the
// fields in description order, texts marked Omit::WhenEmpty left out when empty. Decoding reads
// keys as every record does (an exact key first, else the first field whose key it matches
// under case folding; unknown keys ignored; null leaves a field as it is; the last duplicate
// wins), from a value or straight from text.

#include <charconv>
#include <string>
#include <type_traits>

#include "internal/platform/json.h"
#include "internal/platform/record.h"

namespace platform::json {

namespace detail {

template <class T>
bool omitted(const record::Omit omit, const T& value) {
  if constexpr (std::is_same_v<T, std::string>)
    return omit == record::Omit::WhenEmpty && value.empty();
  else
    return false;
}

// The position of the field that `key` names, or kFieldCount<T> for none.
template <record::Described T>
std::size_t fieldIndex(std::string_view key) {
  constexpr const auto& keys = record::kKeys<T>;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return i;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keyMatches(keys[i], key)) return i;
  return keys.size();
}

// Whether a key is read from text as the very bytes it is written in (printable ASCII other
// than " and \), which TextSource::nextMember can compare the text with before reading it.
constexpr bool plainKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key)
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  return true;
}

// Whether no two fields of T share a key, so that an exact key names one field.
template <record::Described T>
constexpr bool uniqueKeys() {
  constexpr const auto& keys = record::kKeys<T>;
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (keys[i] == keys[j]) return false;
  return true;
}

}  // namespace detail

template <record::Described T>
bj::value recordValue(const T& r) {
  bj::object o;
  record::forEachField<T>([&](const auto& f) {
    if (!detail::omitted(f.omit, r.*f.member)) o.emplace(f.key, toValue(r.*f.member));
  });
  return o;
}

// Appends the text `write` gives for recordValue(r), without building the value.
template <record::Described T>
Status appendRecord(std::string& out, const T& r) {
  Status st;
  bool first = true;
  out += '{';
  record::forEachField<T>([&](const auto& f) {
    const auto& value = r.*f.member;
    if (!st || detail::omitted(f.omit, value)) return;
    if (!first) out += ',';
    first = false;
    writeString(out, f.key);
    out += ':';
    using V = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<V, std::string>) {
      writeString(out, value);
    } else if constexpr (std::is_same_v<V, bool>) {
      out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<V>) {
      char digits[24];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    } else {
      st = write(out, toValue(value));
    }
  });
  if (st) out += '}';
  return st;
}

template <record::Described T>
Status decodeRecord(const bj::value& v, T& r) {
  if (v.is_null()) return {};
  if (!v.is_object()) return fail(typeError("object", v));
  for (const auto& kv : v.get_object()) {
    const std::size_t at = detail::fieldIndex<T>(kv.key());
    if (at == record::kFieldCount<T> || kv.value().is_null()) continue;
    Status st;
    record::withField<T>(at, [&](const auto& f) { st = decodeInto(kv.value(), r.*f.member); });
    if (!st) return st;
  }
  return {};
}

// decodeRecord straight from text; gives up (false) where TextSource says, and also when a
// field is named twice (the value path lets the later one win, which this path does not
// follow).
template <record::Described T>
bool decodeRecordFrom(TextSource& in, T& r) {
  constexpr const auto& keys = record::kKeys<T>;
  static_assert(keys.size() <= 64, "the fields set are kept in one 64-bit mask");
  static_assert(detail::uniqueKeys<T>(), "a key named by two fields");
  bool null = false;
  if (!in.beginObjectOrNull(null)) return false;
  if (null) return true;
  std::uint64_t seen = 0;
  std::size_t expected = 0;  // the field after the last one matched: keys mostly come in order
  for (;;) {
    const bool tryExpected = expected < keys.size() && detail::plainKey(keys[expected]);
    TextSource::Member member{};
    bool end = false;
    if (!in.nextMember(tryExpected ? keys[expected] : std::string_view(), member, end))
      return false;
    if (end) return true;
    const std::size_t at = member.expected ? expected : detail::fieldIndex<T>(member.key);
    if (at == keys.size()) {
      if (!in.value()) return false;  // unknown: read (it must be valid) and dropped
      continue;
    }
    expected = at + 1;
    const auto bit = std::uint64_t{1} << at;
    if (seen & bit) return false;
    seen |= bit;
    if (member.null) {
      if (!in.skipNull()) return false;
      continue;
    }
    bool ok = false;
    record::withField<T>(at, [&](const auto& f) { ok = decodeFrom(in, r.*f.member); });
    if (!ok) return false;
  }
}

}  // namespace platform::json
