#pragma once

// Record descriptions: each field of a record stated once, with its API key, its PocketBase
// field, whether answers leave it out when empty and how many bytes its text may hold. A record
// is described by a function `describe(std::type_identity<Record>)`, found by
// argument-dependent lookup, that gives a std::tuple of Field in the record's field order. The
// JSON encoders and decoders (json_record.h) and the PocketBase mapping
// (repository/pocketbase/record_mapping.h) come from it, and tests hold it against the
// PocketBase schema and the API description.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform::record {

// When an answer leaves a field out.
enum class Omit : std::uint8_t {
  Never,      // always written
  WhenEmpty,  // left out when it is the empty text
};

template <class Record, class T>
struct Field {
  using Type = T;
  std::string_view key;    // the JSON key of answers and request bodies
  std::string_view store;  // the PocketBase field ("id": the record's own identifier)
  T Record::*member;
  Omit omit = Omit::Never;
  std::size_t maxBytes = 0;  // the most bytes of UTF-8 a text may hold; 0: not a text
};

template <class Record, class T>
constexpr Field<Record, T> field(std::string_view key, std::string_view store, T Record::*member,
                                 Omit omit = Omit::Never, std::size_t maxBytes = 0) {
  return {key, store, member, omit, maxBytes};
}

template <class T>
concept Described = requires {
  describe(std::type_identity<T>{});
};

// The fields of a described record, and their JSON keys in the same order.
template <Described T>
inline constexpr auto kFields = describe(std::type_identity<T>{});
template <Described T>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(kFields<T>)>;
template <Described T>
inline constexpr auto kKeys = std::apply(
    [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
    kFields<T>);

// Calls `f(field)` for each field of T in order.
template <Described T, class F>
constexpr void forEachField(F&& f) {
  std::apply([&](const auto&... each) { (f(each), ...); }, kFields<T>);
}

// Calls `f(field)` for the field of T at `index` (< kFieldCount<T>).
template <Described T, class F>
constexpr void withField(std::size_t index, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (f(std::get<I>(kFields<T>)), true) : false) || ...);
  }
  (std::make_index_sequence<kFieldCount<T>>{});
}

}  // namespace platform::record
