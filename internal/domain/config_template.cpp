/*
 * Maps a template to and from a JSON object. The English text, anchor and term id are dropped on
 * writing when empty, yet decoding lists them like the rest. The config member stays raw JSON
 * text, so its content is not modelled here.
 */
#include "internal/domain/config_template.h"

namespace domain {

namespace json = platform::json;

json::bj::value toJson(const ConfigTemplate& tpl) {
  return json::ObjectBuilder()
      .add("id", tpl.ID)
      .add("name", tpl.Name)
      .addNonEmpty("enUs", tpl.EnUS)
      .addNonEmpty("anchor", tpl.Anchor)
      .addNonEmpty("termId", tpl.TermID)
      .add("status", tpl.Status)
      .add("published", tpl.Published)
      .add("config", tpl.Config);
}

platform::Status decodeJson(const json::bj::value& v, ConfigTemplate& tpl) {
  return json::Fields()
      .add("id", tpl.ID)
      .add("name", tpl.Name)
      .add("enUs", tpl.EnUS)
      .add("anchor", tpl.Anchor)
      .add("termId", tpl.TermID)
      .add("status", tpl.Status)
      .add("published", tpl.Published)
      .add("config", tpl.Config)
      .decode(v);
}

}  // namespace domain
