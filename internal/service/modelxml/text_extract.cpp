#include "internal/service/modelxml/path_walk.h"
#include "internal/service/modelxml/text.h"
#include "internal/service/modelxml/text_fields.h"
#include "internal/service/modelxml/xml_reader.h"

namespace modelxml {

namespace {

void addIfField(std::vector<TextField>& fields, std::string_view path, std::string_view raw) {
  const std::string_view value = trimSpace(raw);
  if (value.empty()) return;
  const auto anchored = matchAnchored(value);
  if (!anchored && !containsChinese(value)) return;
  fields.push_back(TextField{
      std::string(path),
      std::string(anchored ? anchored->Text : value),
      std::string(anchored ? anchored->Anchor : std::string_view()),
      std::string(categoryOf(path)),
  });
}

}  // namespace

std::vector<TextField> collectTextFields(const node& root) {
  std::vector<TextField> fields;
  std::string attrPath;
  walkElementPaths(root, [&](const node& e, std::string_view path) {
    for (const Attr& a : e.Attrs) {
      attrPath.assign(path).append("/@").append(a.Name);
      addIfField(fields, attrPath, a.Value);
    }
    addIfField(fields, path, e.Text);
  });
  return fields;
}

platform::Result<std::vector<TextField>> ExtractTextFromXML(std::string_view xml) {
  auto root = readTree(xml);
  if (!root) return std::unexpected(root.error());
  return collectTextFields(*root);
}

}  // namespace modelxml
