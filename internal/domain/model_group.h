#pragma once

// A model group: a family of device models (lighting, curtains, air conditioning, ...) that
// the front end sorts the catalogue by.

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "internal/domain/catalogue_text.h"
#include "internal/platform/json_record.h"
#include "internal/platform/record.h"

namespace domain {

struct ModelGroup {
  std::string ID;
  std::string Name;  // Chinese
  std::string EnUS;
  std::string Description;
  std::int64_t SortOrder = 0;  // stored and returned, never sorted by

  friend bool operator==(const ModelGroup&, const ModelGroup&) = default;
};

constexpr auto describe(std::type_identity<ModelGroup>) {
  using platform::record::field;
  using enum platform::record::Omit;
  constexpr std::size_t kText = kCatalogueTextBytes;
  return std::tuple{
      field("id", "id", &ModelGroup::ID, Never, kText),
      field("name", "name", &ModelGroup::Name, Never, kText),
      field("enUs", "en_us", &ModelGroup::EnUS, Never, kText),
      field("description", "description", &ModelGroup::Description, Never, kText),
      field("sortOrder", "sort_order", &ModelGroup::SortOrder),
  };
}

// The JSON form of its description (platform/json_record.h).
platform::json::bj::value toJson(const ModelGroup& g);
platform::Status appendJson(std::string& out, const ModelGroup& g);
platform::Status decodeJson(const platform::json::bj::value& v, ModelGroup& g);

}  // namespace domain
