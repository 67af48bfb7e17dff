/*
 * Keeps model groups as a vector of pointers to const records behind one mutex. Each operation
 * takes the lock, calls fillLocked so that the built-in groups are there, and then works on the
 * vector; the helpers ending in Locked take no lock themselves and rely on the caller's. A change
 * swaps or drops a pointer and never edits a record, so readers may go on using the pointers they
 * took after the lock is released.
 */
#include "internal/repository/mock/model_group_repository.h"

#include <algorithm>
#include <string_view>

#include "internal/repository/mock/numbered_ids.h"

namespace mock {

namespace {

platform::Error notFound(const std::string& id) {
  return ErrModelGroupNotFound.withText(ErrModelGroupNotFound.message() + ": " + id);
}

}  // namespace

void ModelGroupRepository::fillLocked() {
  if (filled_) return;
  // A flag and not a test for an empty list: after the last group is deleted, the built-in ones
  // must not come back.
  filled_ = true;
  const domain::ModelGroup builtIn[] = {
      {.ID = "mg1", .Name = "照明设备", .EnUS = "Lighting", .Description = "", .SortOrder = 1},
      {.ID = "mg2", .Name = "窗帘设备", .EnUS = "Curtain", .Description = "", .SortOrder = 2},
      {.ID = "mg3", .Name = "空调设备", .EnUS = "HVAC", .Description = "", .SortOrder = 3},
  };
  for (const auto& g : builtIn) groups_.push_back(std::make_shared<const domain::ModelGroup>(g));
}

std::vector<ModelGroupRepository::GroupPtr>::iterator ModelGroupRepository::findLocked(
    const std::string& id) {
  return std::ranges::find_if(groups_, [&](const GroupPtr& g) { return g->ID == id; });
}

platform::Result<std::vector<domain::ModelGroup>> ModelGroupRepository::List(
    const platform::Context&) {
  std::vector<GroupPtr> held;
  {
    std::lock_guard lock(mu_);
    fillLocked();
    // Copies only pointers under the lock. The records are copied below without it, which works
    // because they are const and `held` keeps them alive through an Update or Delete running
    // meanwhile.
    held = groups_;
  }
  std::vector<domain::ModelGroup> groups;
  groups.reserve(held.size());
  for (const auto& g : held) groups.push_back(*g);
  return groups;
}

platform::Result<std::shared_ptr<const repository::Scan<domain::ModelGroup>>>
ModelGroupRepository::ScanAll(const platform::Context&) {
  std::lock_guard lock(mu_);
  fillLocked();
  return std::make_shared<const repository::SharedScan<domain::ModelGroup>>(groups_);
}

platform::Result<domain::ModelGroup> ModelGroupRepository::Create(const platform::Context&,
                                                                  const domain::ModelGroup& group) {
  std::lock_guard lock(mu_);
  fillLocked();
  domain::ModelGroup stored = group;
  // With mg1 to mg4 held and mg1 deleted, three groups remain: the search starts at 4, finds mg4
  // held and gives mg5.
  auto n = firstFreeNumber(
      "mg", static_cast<std::int64_t>(groups_.size()) + 1, [&](std::string_view id) {
        return std::ranges::any_of(groups_, [&](const GroupPtr& g) { return g->ID == id; });
      });
  stored.ID = "mg" + std::to_string(n);
  groups_.push_back(std::make_shared<const domain::ModelGroup>(stored));
  return stored;
}

platform::Result<domain::ModelGroup> ModelGroupRepository::Update(const platform::Context&,
                                                                  const domain::ModelGroup& group) {
  std::lock_guard lock(mu_);
  fillLocked();
  auto stored = findLocked(group.ID);
  // Must come before the assignment, since the end position cannot be written through. Putting a
  // new record in the old place keeps the order of the list.
  if (stored == groups_.end()) return std::unexpected(notFound(group.ID));
  *stored = std::make_shared<const domain::ModelGroup>(group);
  return group;
}

platform::Status ModelGroupRepository::Delete(const platform::Context&, const std::string& id) {
  std::lock_guard lock(mu_);
  fillLocked();
  auto stored = findLocked(id);
  if (stored == groups_.end()) return std::unexpected(notFound(id));
  groups_.erase(stored);
  return {};
}

}  // namespace mock
