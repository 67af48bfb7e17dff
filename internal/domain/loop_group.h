#pragma once

// A loop group ("回路分组"): a named group of loops of one loop type. Serves as a catalogue
// entry and, inside a room configuration, as one of the room's own groups (stored with the
// configuration, never compiled).

#include <string>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

// The loop type of a group, e.g. "DO".
using LoopGroupType = std::string;

struct LoopGroup {
  std::string ID;
  std::string Name;
  std::string EnUS;    // left out of JSON when empty
  std::string Anchor;  // left out of JSON when empty
  std::string TermID;  // left out of JSON when empty
  LoopGroupType LoopType;
  bool Published = false;
  bool Enabled = false;
  std::string Status;  // left out of JSON when empty

  friend bool operator==(const LoopGroup&, const LoopGroup&) = default;
};

platform::json::bj::value toJson(const LoopGroup& group);
platform::Status decodeJson(const platform::json::bj::value& v, LoopGroup& group);

}  // namespace domain
