/*
 * Turns a JSON model tree into XML by building a node tree, checking its names and handing it to
 * the writer. Serialize and SerializeInPieces both start from rootElement, so they refuse the same
 * trees; the first returns the whole text, the second a measured document whose pieces are
 * produced later. Trees are walked with explicit work lists, so nesting depth does not use up the
 * call stack here.
 */
#include <memory>
#include <vector>

#include "internal/service/modelxml/errors.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/modelxml/xml_names.h"
#include "internal/service/modelxml/xml_writer.h"

namespace modelxml {

namespace {

// Checks every element and attribute name of the tree; the error names the element path.
platform::Status checkNames(const node& root) {
  struct Frame {
    const node* element;
    std::size_t pathLength;  // length of the parent's path
  };
  std::string path;
  std::vector<Frame> work{{&root, 0}};
  while (!work.empty()) {
    const Frame f = work.back();
    work.pop_back();
    // Cuts the shared path back to the parent's. After "/a/b", a sibling d with parent length 2
    // shortens it to "/a" and then makes it "/a/d".
    path.resize(f.pathLength);
    path.append("/").append(f.element->Name);
    if (!isXMLName(f.element->Name)) {
      return std::unexpected(serializeError(path, "元素名不是合法的XML名称"));
    }
    for (const Attr& a : f.element->Attrs) {
      if (!isXMLName(a.Name)) {
        return std::unexpected(serializeError(path + "/@" + a.Name, "属性名不是合法的XML名称"));
      }
    }
    const std::size_t here = path.size();
    // Pushed in reverse so that the first child is popped first, and the error returned is the
    // first one in document order.
    for (auto it = f.element->Children.rbegin(); it != f.element->Children.rend(); ++it) {
      work.push_back({&*it, here});
    }
  }
  return {};
}

}  // namespace

// "x" and ["x"] both give x, while ["x","y"] gives [x,y], the anchored form of a text. An empty
// list, a list that is not a string list, and any other kind of value give an empty string.
std::string toString(const bj::value& v) {
  if (const bj::string* s = v.if_string()) return std::string(*s);
  const bj::array* a = v.if_array();
  if (a == nullptr || !isStringList(*a)) return {};
  switch (a->size()) {
    case 0:
      return {};
    case 1:
      return std::string((*a)[0].get_string());
    default: {
      std::string out = "[";
      out.append((*a)[0].get_string()).append(",").append((*a)[1].get_string()).append("]");
      return out;
    }
  }
}

// Expects `n` without children, because the child list and `childValues` are matched by index. The
// work list points into `v`, which must stay unchanged until the call returns.
void fillNode(node& n, const bj::value& v) {
  struct Work {
    node* element;
    const bj::value* value;
  };
  std::vector<Work> work{{&n, &v}};
  // Per child of the element in hand: the value to fill it from, or null when already filled.
  std::vector<const bj::value*> childValues;
  while (!work.empty()) {
    const Work item = work.back();
    work.pop_back();
    node& e = *item.element;
    const bj::value& value = *item.value;
    // An array gets here only as the root's value or as an entry of another array; it becomes
    // text, since it has no key to name child elements with.
    if (value.is_string() || value.is_array()) {
      e.Text = toString(value);
      continue;
    }
    const bj::object* obj = value.if_object();
    if (obj == nullptr) continue;  // numbers, booleans, null: an empty element
    for (const auto& kv : *obj) {
      if (kv.key().starts_with('@')) {
        e.Attrs.push_back(Attr{std::string(kv.key().substr(1)), toString(kv.value())});
      }
    }
    // Each child added below is paired with exactly one entry here, in the same order; the last
    // loop relies on that.
    childValues.clear();
    for (const auto& kv : *obj) {
      const std::string_view key = kv.key();
      if (key.starts_with('@')) continue;
      if (key == "#text") {
        e.Text = toString(kv.value());
        continue;
      }
      const bj::array* list = kv.value().if_array();
      if (list != nullptr && !list->empty() && isStringList(*list)) {
        // A string list is an anchored pair: one element holding its text form.
        e.Children.emplace_back(std::string(key)).Text = toString(kv.value());
        childValues.push_back(nullptr);
      } else if (list != nullptr) {
        // One element per entry, all with the same name: "p": [{}, {}] gives two p elements, and
        // an empty array gives none.
        for (const bj::value& element : *list) {
          e.Children.emplace_back(std::string(key));
          childValues.push_back(&element);
        }
      } else {
        e.Children.emplace_back(std::string(key));
        childValues.push_back(&kv.value());
      }
    }
    // The children are complete, so their addresses no longer change.
    for (std::size_t i = e.Children.size(); i-- > 0;) {
      if (childValues[i] != nullptr) work.push_back({&e.Children[i], childValues[i]});
    }
  }
}

namespace {

// The root element of a tree, with the checks of Serialize.
platform::Result<node> rootElement(const bj::value& tree) {
  const bj::object* obj = tree.if_object();
  if (obj == nullptr || obj->empty()) {
    return std::unexpected(serializeError("", "模型内容没有根元素"));
  }
  // Only the first key becomes the root; further top-level keys are not written.
  const auto& first = *obj->begin();
  node root{std::string(first.key())};
  fillNode(root, first.value());
  if (auto names = checkNames(root); !names) return std::unexpected(names.error());
  return root;
}

}  // namespace

platform::Result<std::string> Serialize(const bj::value& tree, std::size_t limit) {
  auto root = rootElement(tree);
  if (!root) return std::unexpected(root.error());
  auto xml = SerializeTreeWithin(*root, limit);
  if (!xml) return std::unexpected(serializeError("", kTooLargeReason));
  return std::move(*xml);
}

std::string PiecedDocument::text() const {
  std::string out;
  out.reserve(Length);
  // Filling works on a copy, so that this const method leaves the document's own pieces as they
  // were.
  DocumentPieces all = Pieces;
  all.fill(out, SIZE_MAX);
  return out;
}

platform::Result<PiecedDocument> SerializeInPieces(const bj::value& tree, std::size_t limit) {
  auto root = rootElement(tree);
  if (!root) return std::unexpected(root.error());
  // The pieces are read after this function has returned, so they share ownership of the tree.
  auto shared = std::make_shared<const node>(std::move(*root));
  // Measuring first means that a document over the limit is refused before any piece of it is
  // handed out.
  auto length = documentLength(shared, limit);
  if (!length) return std::unexpected(serializeError("", kTooLargeReason));
  return PiecedDocument{*length, DocumentPieces(std::move(shared))};
}

}  // namespace modelxml
