#pragma once

// An alias term ("标准映射名"): a standard name for loops with its English text, an optional
// link to an i18n term, the type codes and I/O kind it applies to, and an optional group.
// Serves as a catalogue entry and, inside a room configuration, as one of the room's own
// alias names (stored with the configuration, never compiled).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/domain/catalogue_text.h"
#include "internal/domain/described_json.h"
#include "internal/platform/error.h"
#include "internal/platform/record.h"

namespace domain {

struct AliasTerm {
  std::string ID;
  std::string Name;
  std::string EnUS;
  std::string Anchor;
  std::string TermID;
  std::optional<std::vector<std::int64_t>> TypeRange;  // null when never set
  std::string IOType;
  std::string GroupID;
  bool Published = false;
  bool Enabled = false;
  std::string Status;

  friend bool operator==(const AliasTerm&, const AliasTerm&) = default;
};

// Each field once: its JSON key, its PocketBase field, whether answers leave it out when empty,
// its text limit. Its JSON (described_json.h) and PocketBase mapping come from this.
constexpr auto describe(std::type_identity<AliasTerm>) {
  using platform::record::field;
  using enum platform::record::Omit;
  constexpr std::size_t kText = kCatalogueTextBytes;
  return std::tuple{
      field("id", "id", &AliasTerm::ID, Never, kText),
      field("name", "name", &AliasTerm::Name, Never, kText),
      field("enUs", "en_us", &AliasTerm::EnUS, WhenEmpty, kText),
      field("anchor", "anchor", &AliasTerm::Anchor, WhenEmpty, kText),
      field("termId", "term_id", &AliasTerm::TermID, WhenEmpty, kText),
      field("typeRange", "type_range", &AliasTerm::TypeRange),
      field("ioType", "io_type", &AliasTerm::IOType, WhenEmpty, kText),
      field("groupId", "group_id", &AliasTerm::GroupID, WhenEmpty, kText),
      field("published", "published", &AliasTerm::Published),
      field("enabled", "enabled", &AliasTerm::Enabled),
      field("status", "status", &AliasTerm::Status, WhenEmpty, kText),
  };
}

}  // namespace domain
