/*
 * Forwards alias-term JSON conversion to the generic record code, so keys and omissions come from
 * the describe() tuple in the header.
 */
#include "internal/domain/alias_term.h"

namespace domain {

platform::json::bj::value toJson(const AliasTerm& term) {
  return platform::json::recordValue(term);
}

platform::Status appendJson(std::string& out, const AliasTerm& term) {
  return platform::json::appendRecord(out, term);
}

platform::Status decodeJson(const platform::json::bj::value& v, AliasTerm& term) {
  return platform::json::decodeRecord(v, term);
}

}  // namespace domain
