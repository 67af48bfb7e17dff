#pragma once

// A loop group ("回路分组"): a named group of loops of one loop type. Serves as a catalogue
// entry and, inside a room configuration, as one of the room's own groups (stored with the
// configuration, never compiled).

#include <string>
#include <tuple>
#include <type_traits>

#include "internal/domain/catalogue_text.h"
#include "internal/platform/error.h"
#include "internal/platform/json_record.h"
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

// The JSON form of its description (platform/json_record.h).
platform::json::bj::value toJson(const LoopGroup& group);
platform::Status appendJson(std::string& out, const LoopGroup& group);
platform::Status decodeJson(const platform::json::bj::value& v, LoopGroup& group);

}  // namespace domain
