#pragma once

// How often each child's name occurs among its siblings: the JSON tree turns repeated names
// into lists and text paths give repeated names a position index.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/service/modelxml/node.h"

namespace modelxml {

class SiblingNames {
 public:
  struct Group {
    std::string_view name;
    std::uint32_t count = 0;
  };

  // Groups the children of `parent` by name, in order of first appearance. The views stay
  // valid while `parent` is unchanged.
  void scan(const node& parent);

  const std::vector<Group>& groups() const { return groups_; }
  // Index into groups() of child i.
  std::uint32_t groupOf(std::size_t child) const { return groupOf_[child]; }

 private:
  std::vector<Group> groups_;
  std::vector<std::uint32_t> groupOf_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

}  // namespace modelxml
