#include "internal/domain/template_library.h"

#include "internal/platform/json_text.h"

namespace domain {

bj::value toJson(const TemplateLibrary& library) {
  return platform::json::ObjectBuilder()
      .add("customSceneTemplates", freeFormJson(library.CustomSceneTemplates))
      .add("customActionGroups", freeFormJson(library.CustomActionGroups));
}

namespace {

// Writes the text of toJson(library) to `out`, calling `entryWritten(out)` after each entry.
template <class EntryWritten>
platform::Status writeLibrary(std::string& out, const TemplateLibrary& library,
                              EntryWritten entryWritten) {
  // Entries as freeFormJson gives them: objects with their keys sorted, anything else null.
  const auto writeEntry = [&](std::string& o, const bj::value& entry) -> platform::Status {
    if (entry.is_object()) {
      if (auto st = platform::json::writeSorted(o, entry); !st) return st;
    } else {
      o += "null";
    }
    entryWritten(o);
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

}  // namespace

platform::Status appendJson(std::string& out, const TemplateLibrary& library) {
  return writeLibrary(out, library, [](std::string&) {});
}

platform::Result<std::size_t> jsonLength(const TemplateLibrary& library) {
  // Counted an entry at a time, so that the count never holds more than one entry's text.
  std::size_t length = 0;
  std::string scratch;
  auto st = writeLibrary(scratch, library, [&length](std::string& text) {
    length += text.size();
    text.clear();
  });
  if (!st) return std::unexpected(st.error());
  return length + scratch.size();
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
