#include "internal/service/modelxml/node.h"

namespace modelxml {

namespace {

// Takes the descendants out of `children` level by level, so that every node destroyed
// afterwards has no children left and its destructor does not recurse.
void releaseIteratively(std::vector<node>& children) {
  std::vector<node> pending = std::move(children);
  children.clear();
  while (!pending.empty()) {
    node last = std::move(pending.back());
    pending.pop_back();
    for (node& child : last.Children) pending.push_back(std::move(child));
    last.Children.clear();
  }
}

}  // namespace

node& node::operator=(node&& other) noexcept {
  // `other` may live inside this subtree: take it out before the old children go.
  node taken(std::move(other));
  releaseIteratively(Children);
  Name = std::move(taken.Name);
  Attrs = std::move(taken.Attrs);
  Text = std::move(taken.Text);
  Children = std::move(taken.Children);
  return *this;
}

node::~node() {
  if (Children.empty()) return;
  // Shallow levels are destroyed the plain way, which is cheaper; below kPlainLevels the rest
  // of the subtree is released iteratively, so the recursion is bounded whatever the depth.
  constexpr std::size_t kPlainLevels = 64;
  thread_local std::size_t level = 0;
  if (level >= kPlainLevels) {
    releaseIteratively(Children);
    return;
  }
  ++level;
  Children.clear();
  --level;
}

}  // namespace modelxml
