#include "internal/domain/model_group.h"

namespace domain {

namespace json = platform::json;
namespace bj = json::bj;

bj::value toJson(const ModelGroup& g) {
  return json::ObjectBuilder()
      .add("id", g.ID)
      .add("name", g.Name)
      .add("enUs", g.EnUS)
      .add("description", g.Description)
      .add("sortOrder", g.SortOrder);
}

platform::Status decodeJson(const bj::value& v, ModelGroup& g) {
  return json::Fields()
      .add("id", g.ID)
      .add("name", g.Name)
      .add("enUs", g.EnUS)
      .add("description", g.Description)
      .add("sortOrder", g.SortOrder)
      .decode(v);
}

}  // namespace domain
