#include "internal/repository/mock/model_group_repository.h"

#include "internal/repository/mock/numbered_ids.h"

namespace mock {

namespace {

platform::Error notFound(const std::string& id) {
  return ErrModelGroupNotFound.withText(ErrModelGroupNotFound.message() + ": " + id);
}

}  // namespace

void ModelGroupRepository::fillLocked() {
  if (filled_) return;
  filled_ = true;
  groups_ = {
      {.ID = "mg1", .Name = "照明设备", .EnUS = "Lighting", .Description = "", .SortOrder = 1},
      {.ID = "mg2", .Name = "窗帘设备", .EnUS = "Curtain", .Description = "", .SortOrder = 2},
      {.ID = "mg3", .Name = "空调设备", .EnUS = "HVAC", .Description = "", .SortOrder = 3},
  };
}

domain::ModelGroup* ModelGroupRepository::findLocked(const std::string& id) {
  for (auto& g : groups_)
    if (g.ID == id) return &g;
  return nullptr;
}

platform::Result<std::vector<domain::ModelGroup>> ModelGroupRepository::List(
    const platform::Context&) {
  std::lock_guard lock(mu_);
  fillLocked();
  return groups_;
}

platform::Result<domain::ModelGroup> ModelGroupRepository::Create(const platform::Context&,
                                                                  const domain::ModelGroup& group) {
  std::lock_guard lock(mu_);
  fillLocked();
  domain::ModelGroup stored = group;
  auto n = firstFreeNumber("mg", static_cast<std::int64_t>(groups_.size()) + 1, groups_,
                           &domain::ModelGroup::ID);
  stored.ID = "mg" + std::to_string(n);
  groups_.push_back(stored);
  return stored;
}

platform::Result<domain::ModelGroup> ModelGroupRepository::Update(const platform::Context&,
                                                                  const domain::ModelGroup& group) {
  std::lock_guard lock(mu_);
  fillLocked();
  domain::ModelGroup* stored = findLocked(group.ID);
  if (stored == nullptr) return std::unexpected(notFound(group.ID));
  *stored = group;
  return group;
}

platform::Status ModelGroupRepository::Delete(const platform::Context&, const std::string& id) {
  std::lock_guard lock(mu_);
  fillLocked();
  domain::ModelGroup* stored = findLocked(id);
  if (stored == nullptr) return std::unexpected(notFound(id));
  groups_.erase(groups_.begin() + (stored - groups_.data()));
  return {};
}

}  // namespace mock
