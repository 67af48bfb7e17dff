#pragma once

// A loop group ("回路分组"): a named group of loops of one loop type. Serves as a catalogue
// entry and, inside a room configuration, as one of the room's own groups (stored with the
// configuration, never compiled).

#include <string>
#include <tuple>
#include <type_traits>

#include "internal/domain/catalogue_text.h"
#include "internal/domain/described_json.h"
#include "internal/platform/error.h"
#include "internal/platform/record.h"

namespace domain {

// The loop type of a group, e.g. "DO".
using LoopGroupType = std::string;

struct LoopGroup {
  std::string ID;
  std::string Name;
  std::string EnUS;
  std::string Anchor;
  std::string TermID;
  LoopGroupType LoopType;
  bool Published = false;
  bool Enabled = false;
  std::string Status;

  friend bool operator==(const LoopGroup&, const LoopGroup&) = default;
};

// Each field once: its JSON key, its PocketBase field, whether answers leave it out when empty,
// its text limit. Its JSON (described_json.h) and PocketBase mapping come from this.
constexpr auto describe(std::type_identity<LoopGroup>) {
  using platform::record::field;
  using enum platform::record::Omit;
  constexpr std::size_t kText = kCatalogueTextBytes;
  return std::tuple{
      field("id", "id", &LoopGroup::ID, Never, kText),
      field("name", "name", &LoopGroup::Name, Never, kText),
      field("enUs", "en_us", &LoopGroup::EnUS, WhenEmpty, kText),
      field("anchor", "anchor", &LoopGroup::Anchor, WhenEmpty, kText),
      field("termId", "term_id", &LoopGroup::TermID, WhenEmpty, kText),
      field("loopType", "loop_type", &LoopGroup::LoopType, Never, kText),
      field("published", "published", &LoopGroup::Published),
      field("enabled", "enabled", &LoopGroup::Enabled),
      field("status", "status", &LoopGroup::Status, WhenEmpty, kText),
  };
}

}  // namespace domain
