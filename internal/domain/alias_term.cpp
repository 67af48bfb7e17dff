#include "internal/domain/alias_term.h"

namespace domain {

platform::json::bj::value toJson(const AliasTerm& term) {
  return platform::json::ObjectBuilder()
      .add("id", term.ID)
      .add("name", term.Name)
      .addNonEmpty("enUs", term.EnUS)
      .addNonEmpty("anchor", term.Anchor)
      .addNonEmpty("termId", term.TermID)
      .add("typeRange", term.TypeRange)
      .addNonEmpty("ioType", term.IOType)
      .addNonEmpty("groupId", term.GroupID)
      .add("published", term.Published)
      .add("enabled", term.Enabled)
      .addNonEmpty("status", term.Status);
}

platform::Status decodeJson(const platform::json::bj::value& v, AliasTerm& term) {
  return platform::json::Fields()
      .add("id", term.ID)
      .add("name", term.Name)
      .add("enUs", term.EnUS)
      .add("anchor", term.Anchor)
      .add("termId", term.TermID)
      .add("typeRange", term.TypeRange)
      .add("ioType", term.IOType)
      .add("groupId", term.GroupID)
      .add("published", term.Published)
      .add("enabled", term.Enabled)
      .add("status", term.Status)
      .decode(v);
}

}  // namespace domain
