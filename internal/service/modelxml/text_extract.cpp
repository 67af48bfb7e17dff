/*
 * Collects the attribute values and element texts of a model that are anchored or contain Chinese,
 * each with its path, anchor and category. walkElementPaths supplies the elements and their paths,
 * and the visitor adds up category words on the way down. addIfField then decides what is kept.
 */
#include "internal/service/modelxml/category.h"
#include "internal/service/modelxml/path_walk.h"
#include "internal/service/modelxml/text.h"
#include "internal/service/modelxml/text_fields.h"
#include "internal/service/modelxml/xml_reader.h"

namespace modelxml {

namespace {

void addIfField(std::vector<TextField>& fields, std::string_view path, std::string_view raw,
                unsigned categoryWords) {
  const std::string_view value = trimSpace(raw);
  if (value.empty()) return;
  // "[Pump,i18n_7]" is kept as "Pump" with its anchor although it has no Chinese; a plain "Pump"
  // is dropped.
  const auto anchored = matchAnchored(value);
  if (!anchored && !containsChinese(value)) return;
  fields.push_back(TextField{
      std::string(path),
      std::string(anchored ? anchored->Text : value),
      std::string(anchored ? anchored->Anchor : std::string_view()),
      std::string(categoryOfWords(categoryWords)),
  });
}

}  // namespace

std::vector<TextField> collectTextFields(const node& root) {
  std::vector<TextField> fields;
  std::string attrPath;
  // Per open element: the category words of its path, added up step by step.
  std::vector<unsigned> words;
  walkElementPaths(root, [&](const node& e, std::string_view path, std::size_t depth) {
    // Parents are visited first, so once the resize has cut off entries left by a deeper branch,
    // words[depth - 1] belongs to this element's parent.
    words.resize(depth + 1);
    words[depth] = (depth == 0 ? 0 : words[depth - 1]) | categoryWords(e.Name, true);
    for (const Attr& a : e.Attrs) {
      attrPath.assign(path).append("/@").append(a.Name);
      // "/@name": the name does not follow the slash directly.
      addIfField(fields, attrPath, a.Value, words[depth] | categoryWords(a.Name, false));
    }
    // Added after the attributes, so an element's fields run attributes, own text, then
    // descendants.
    addIfField(fields, path, e.Text, words[depth]);
  });
  return fields;
}

platform::Result<std::vector<TextField>> ExtractTextFromXML(std::string_view xml,
                                                            std::size_t maxDepth) {
  auto root = readTree(xml, maxDepth);
  if (!root) return std::unexpected(root.error());
  return collectTextFields(*root);
}

}  // namespace modelxml
