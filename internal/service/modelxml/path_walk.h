#pragma once

// The depth-first walk, in document order, that gives every element its text path.

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/modelxml/node.h"
#include "internal/service/modelxml/siblings.h"

namespace modelxml {

// Appends "/" + name, and "[position]" when the name is repeated among the siblings.
void appendPathStep(std::string& path, std::string_view name, bool repeated, std::size_t position);

// Calls visit(element, path, depth) for `root` (depth 0) and every descendant, parents before
// children, children in order. `Node` is node or const node; the tree must not change shape
// meanwhile.
template <class Node, class Visit>
void walkElementPaths(Node& root, Visit&& visit) {
  struct Frame {
    Node* element;
    std::size_t pathLength;
    std::size_t nextChild;
    std::size_t flagsBase;  // where this element's children start in `repeated`
  };
  std::string path;
  appendPathStep(path, root.Name, false, 0);
  SiblingNames siblings;
  std::vector<bool> repeated;  // per child of every open element: is its name repeated?
  std::vector<Frame> open;
  auto enter = [&](Node& element) {
    visit(element, std::string_view(path), open.size());
    const std::size_t base = repeated.size();
    if (!element.Children.empty()) {
      siblings.scan(element);
      for (std::size_t i = 0; i < element.Children.size(); ++i) {
        repeated.push_back(siblings.groups()[siblings.groupOf(i)].count > 1);
      }
    }
    open.push_back({&element, path.size(), 0, base});
  };
  enter(root);
  while (!open.empty()) {
    Frame& f = open.back();
    if (f.nextChild == f.element->Children.size()) {
      repeated.resize(f.flagsBase);
      open.pop_back();
      continue;
    }
    const std::size_t i = f.nextChild++;
    Node& child = f.element->Children[i];
    path.resize(f.pathLength);
    appendPathStep(path, child.Name, repeated[f.flagsBase + i], i);
    enter(child);
  }
}

}  // namespace modelxml
