/*
 * Passes loop groups to the generic record functions, so a new field belongs in describe in the
 * header, not in these functions.
 */
#include "internal/domain/loop_group.h"

namespace domain {

platform::json::bj::value toJson(const LoopGroup& group) {
  return platform::json::recordValue(group);
}

platform::Status appendJson(std::string& out, const LoopGroup& group) {
  return platform::json::appendRecord(out, group);
}

platform::Status decodeJson(const platform::json::bj::value& v, LoopGroup& group) {
  return platform::json::decodeRecord(v, group);
}

}  // namespace domain
