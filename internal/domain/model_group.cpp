/*
 * Hands model groups to the generic record functions, which do the writing and decoding, so no
 * JSON keys are named here.
 */
#include "internal/domain/model_group.h"

namespace domain {

platform::json::bj::value toJson(const ModelGroup& g) {
  return platform::json::recordValue(g);
}

platform::Status appendJson(std::string& out, const ModelGroup& g) {
  return platform::json::appendRecord(out, g);
}

platform::Status decodeJson(const platform::json::bj::value& v, ModelGroup& g) {
  return platform::json::decodeRecord(v, g);
}

}  // namespace domain
