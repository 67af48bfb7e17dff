#include "internal/domain/loop_group.h"

namespace domain {

platform::json::bj::value toJson(const LoopGroup& group) {
  return platform::json::ObjectBuilder()
      .add("id", group.ID)
      .add("name", group.Name)
      .addNonEmpty("enUs", group.EnUS)
      .addNonEmpty("anchor", group.Anchor)
      .addNonEmpty("termId", group.TermID)
      .add("loopType", group.LoopType)
      .add("published", group.Published)
      .add("enabled", group.Enabled)
      .addNonEmpty("status", group.Status);
}

platform::Status decodeJson(const platform::json::bj::value& v, LoopGroup& group) {
  return platform::json::Fields()
      .add("id", group.ID)
      .add("name", group.Name)
      .add("enUs", group.EnUS)
      .add("anchor", group.Anchor)
      .add("termId", group.TermID)
      .add("loopType", group.LoopType)
      .add("published", group.Published)
      .add("enabled", group.Enabled)
      .add("status", group.Status)
      .decode(v);
}

}  // namespace domain
