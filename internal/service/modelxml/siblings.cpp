#include "internal/service/modelxml/siblings.h"

namespace modelxml {

namespace {

// Up to this many distinct names a linear search beats hashing.
constexpr std::size_t kLinearGroups = 16;
constexpr std::uint32_t kNone = UINT32_MAX;

}  // namespace

void SiblingNames::scan(const node& parent) {
  groups_.clear();
  groupOf_.clear();
  // A fresh index, not clear(): clearing keeps a large bucket array that every later scan
  // would pay for.
  if (!index_.empty()) index_ = {};
  groupOf_.reserve(parent.Children.size());
  for (const node& child : parent.Children) {
    const std::string_view name = child.Name;
    std::uint32_t g = kNone;
    if (groups_.size() <= kLinearGroups) {
      for (std::uint32_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i].name == name) {
          g = i;
          break;
        }
      }
    } else if (auto it = index_.find(name); it != index_.end()) {
      g = it->second;
    }
    if (g == kNone) {
      g = static_cast<std::uint32_t>(groups_.size());
      groups_.push_back(Group{name, 0});
      if (groups_.size() == kLinearGroups + 1) {
        for (std::uint32_t i = 0; i < groups_.size(); ++i) index_.emplace(groups_[i].name, i);
      } else if (groups_.size() > kLinearGroups + 1) {
        index_.emplace(name, g);
      }
    }
    ++groups_[g].count;
    groupOf_.push_back(g);
  }
}

}  // namespace modelxml
