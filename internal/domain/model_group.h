#pragma once

// A model group: a family of device models (lighting, curtains, air conditioning, ...) that
// the front end sorts the catalogue by.

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "internal/domain/catalogue_text.h"
#include "internal/domain/described_json.h"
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

// Each field once: its JSON key, its PocketBase field, whether answers leave it out when empty,
// its text limit. Its JSON (described_json.h) and PocketBase mapping come from this.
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

}  // namespace domain
