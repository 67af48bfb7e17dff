#include "internal/domain/template_library.h"

namespace domain {

bj::value toJson(const TemplateLibrary& library) {
  return platform::json::ObjectBuilder()
      .add("customSceneTemplates", freeFormJson(library.CustomSceneTemplates))
      .add("customActionGroups", freeFormJson(library.CustomActionGroups));
}

platform::Status decodeJson(const bj::value& v, TemplateLibrary& library) {
  return platform::json::Fields()
      .add("customSceneTemplates",
           [&library](const bj::value& l) {
             return decodeFreeForm(l, library.CustomSceneTemplates);
           })
      .add("customActionGroups",
           [&library](const bj::value& l) { return decodeFreeForm(l, library.CustomActionGroups); })
      .decode(v);
}

}  // namespace domain
