#pragma once

// A model group: a family of device models (lighting, curtains, air conditioning, ...) that
// the front end sorts the catalogue by.

#include <cstdint>
#include <string>

#include "internal/platform/json.h"

namespace domain {

struct ModelGroup {
  std::string ID;              // "id"
  std::string Name;            // "name", Chinese
  std::string EnUS;            // "enUs"
  std::string Description;     // "description"
  std::int64_t SortOrder = 0;  // "sortOrder": stored and returned, never sorted by
};

platform::json::bj::value toJson(const ModelGroup& g);
platform::Status decodeJson(const platform::json::bj::value& v, ModelGroup& g);

}  // namespace domain
