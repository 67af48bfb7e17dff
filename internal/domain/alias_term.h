#pragma once

// An alias term ("标准映射名"): a standard name for loops with its English text, an optional
// link to an i18n term, the type codes and I/O kind it applies to, and an optional group.
// Serves as a catalogue entry and, inside a room configuration, as one of the room's own
// alias names (stored with the configuration, never compiled).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

struct AliasTerm {
  std::string ID;
  std::string Name;
  std::string EnUS;    // left out of JSON when empty
  std::string Anchor;  // left out of JSON when empty
  std::string TermID;  // left out of JSON when empty
  // Always written; null when never set.
  std::optional<std::vector<std::int64_t>> TypeRange;
  std::string IOType;   // left out of JSON when empty
  std::string GroupID;  // left out of JSON when empty
  bool Published = false;
  bool Enabled = false;
  std::string Status;  // left out of JSON when empty

  friend bool operator==(const AliasTerm&, const AliasTerm&) = default;
};

platform::json::bj::value toJson(const AliasTerm& term);
platform::Status decodeJson(const platform::json::bj::value& v, AliasTerm& term);

}  // namespace domain
