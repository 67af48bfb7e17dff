#include "internal/service/modelxml/path_walk.h"
#include "internal/service/modelxml/text.h"
#include "internal/service/modelxml/text_fields.h"

namespace modelxml {

void appendPathStep(std::string& path, std::string_view name, bool repeated, std::size_t position) {
  path.append("/").append(name);
  if (repeated) path.append("[").append(std::to_string(position)).append("]");
}

std::string indexedPath(std::string_view parentPath, std::string_view name, bool repeated,
                        std::size_t position) {
  std::string path(parentPath);
  appendPathStep(path, name, repeated, position);
  return path;
}

std::string_view categoryOf(std::string_view path) {
  std::string lower(path);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto has = [&lower](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("/description")) return "description";
  if (has("conction") || has("condiction")) return "conduction";
  if (has("attribute")) return "attribute";
  if (has("event")) return "event";
  if (has("method") || has("param")) return "method";
  if (has("node")) return "node";
  if (has("configuration")) return "configuration";
  return "node";
}

std::string_view stripAnchor(std::string_view value) {
  const std::string_view trimmed = trimSpace(value);
  if (auto anchored = matchAnchored(trimmed)) return anchored->Text;
  return trimmed;
}

std::string_view existingAnchor(std::string_view value) {
  if (auto anchored = matchAnchored(trimSpace(value))) return anchored->Anchor;
  return {};
}

platform::json::bj::value toJson(const TextField& f) {
  return platform::json::ObjectBuilder()
      .add("path", f.Path)
      .add("value", f.Value)
      .add("existingAnchor", f.ExistingAnchor)
      .add("category", f.Category);
}

platform::json::bj::value toJson(const AnchorMapping& m) {
  return platform::json::ObjectBuilder().add("path", m.Path).add("anchor", m.Anchor);
}

}  // namespace modelxml
