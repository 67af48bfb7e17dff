/*
 * Converts block types to and from JSON objects with the same six keys in both directions. Writing
 * leaves nothing out, so an empty enUs, a zero code or a false enabled still appears.
 */
#include "internal/domain/block_type.h"

namespace domain {

platform::json::bj::value toJson(const BlockType& type) {
  return platform::json::ObjectBuilder()
      .add("id", type.ID)
      .add("code", type.Code)
      .add("name", type.Name)
      .add("enUs", type.EnUS)
      .add("enabled", type.Enabled)
      .add("sortOrder", type.SortOrder);
}

platform::Status decodeJson(const platform::json::bj::value& v, BlockType& type) {
  return platform::json::Fields()
      .add("id", type.ID)
      .add("code", type.Code)
      .add("name", type.Name)
      .add("enUs", type.EnUS)
      .add("enabled", type.Enabled)
      .add("sortOrder", type.SortOrder)
      .decode(v);
}

}  // namespace domain
