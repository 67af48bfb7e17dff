#include <unordered_map>

#include "internal/service/modelxml/errors.h"
#include "internal/service/modelxml/path_walk.h"
#include "internal/service/modelxml/text.h"
#include "internal/service/modelxml/text_fields.h"
#include "internal/service/modelxml/xml_reader.h"
#include "internal/service/modelxml/xml_writer.h"

namespace modelxml {

namespace {

// A value that an anchor can be written into, as it was read from the document.
struct Target {
  std::string* slot;   // the element's Text or the attribute's Value
  std::string value;   // without anchor
  std::string anchor;  // the anchor already present, or ""
};

Target targetFor(std::string& slot) {
  return Target{&slot, std::string(stripAnchor(slot)), std::string(existingAnchor(slot))};
}

// Every element with non-empty trimmed text and every attribute, by path. When two
// attributes share a local name the later one holds the path.
std::unordered_map<std::string, Target> buildPathIndex(node& root) {
  std::unordered_map<std::string, Target> index;
  std::string attrPath;
  walkElementPaths(root, [&](node& e, std::string_view path, std::size_t) {
    for (Attr& a : e.Attrs) {
      attrPath.assign(path).append("/@").append(a.Name);
      index.insert_or_assign(attrPath, targetFor(a.Value));
    }
    if (!trimSpace(e.Text).empty()) index.insert_or_assign(std::string(path), targetFor(e.Text));
  });
  return index;
}

}  // namespace

platform::Result<std::string> ApplyAnchorsToXML(std::string_view xml,
                                                const std::vector<AnchorMapping>& mappings,
                                                std::size_t limit, std::size_t maxDepth) {
  auto root = readTree(xml, maxDepth);
  if (!root) return std::unexpected(root.error());
  const auto index = buildPathIndex(*root);
  for (const AnchorMapping& m : mappings) {
    if (m.Anchor.empty()) continue;
    auto it = index.find(m.Path);
    if (it == index.end()) return std::unexpected(parseError(m.Path, "路径对应的节点不存在"));
    const Target& t = it->second;
    if (!t.anchor.empty()) continue;  // an existing anchor is never replaced
    if (!containsChinese(t.value)) {
      return std::unexpected(parseError(m.Path, "文本不含中文，无法应用anchor"));
    }
    // Built from the value as read, so a later mapping of the same path wins.
    *t.slot = "[" + t.value + "," + m.Anchor + "]";
  }
  auto out = SerializeTreeWithin(*root, limit);
  if (!out) return std::unexpected(parseError("", kTooLargeReason));
  return std::move(*out);
}

}  // namespace modelxml
