#pragma once

// A block type ("功能板块类型"): a numbered kind of function block that the front end offers.
// Imports match block types by their code.

#include <cstdint>
#include <string>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

struct BlockType {
  std::string ID;
  std::int64_t Code = 0;
  std::string Name;  // Chinese
  std::string EnUS;  // always written, also when empty
  bool Enabled = false;
  std::int64_t SortOrder = 0;  // display position; 0 on create is replaced by the code

  friend bool operator==(const BlockType&, const BlockType&) = default;
};

platform::json::bj::value toJson(const BlockType& type);
platform::Status decodeJson(const platform::json::bj::value& v, BlockType& type);

}  // namespace domain
