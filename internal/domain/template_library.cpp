#include "internal/domain/template_library.h"

#include "internal/platform/json_text.h"

namespace domain {

bj::value toJson(const TemplateLibrary& library) {
  return platform::json::ObjectBuilder()
      .add("customSceneTemplates", freeFormJson(library.CustomSceneTemplates))
      .add("customActionGroups", freeFormJson(library.CustomActionGroups));
}

platform::Status appendJson(std::string& out, const TemplateLibrary& library) {
  // Entries as freeFormJson gives them: objects with their keys sorted, anything else null.
  const auto writeEntry = [](std::string& o, const bj::value& entry) -> platform::Status {
    if (entry.is_object()) return platform::json::writeSorted(o, entry);
    o += "null";
    return {};
  };
  platform::json::ObjectText o(out);
  if (auto st = platform::json::writeList(o.key("customSceneTemplates"),
                                          library.CustomSceneTemplates, writeEntry);
      !st)
    return st;
  return platform::json::writeList(o.key("customActionGroups"), library.CustomActionGroups,
                                   writeEntry);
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
