#pragma once

// The element tree of a model file: what the reader builds, what the writer prints, and what
// the JSON conversion and the anchor operations walk.

#include <string>
#include <vector>

namespace modelxml {

struct Attr {
  std::string Name;   // local part only
  std::string Value;  // references already resolved
};

// One element; the parent owns its children. Move-only, so a deep tree is never copied by
// accident; destruction walks the tree without recursion, whatever its depth.
struct node {
  std::string Name;  // local part of the element name
  std::vector<Attr> Attrs;
  std::string Text;  // all character data directly inside, joined untrimmed
  std::vector<node> Children;

  node() = default;
  explicit node(std::string name) : Name(std::move(name)) {}
  node(node&&) noexcept = default;
  node& operator=(node&&) noexcept;
  node(const node&) = delete;
  node& operator=(const node&) = delete;
  ~node();
};

// Deepest element nesting accepted anywhere in the package.
inline constexpr std::size_t kMaxDepth = 10000;

}  // namespace modelxml
