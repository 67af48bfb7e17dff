#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "internal/repository/model_group_repository.h"

namespace mock {

// Unknown group ids: "model group not found: <id>".
PLATFORM_NAMED_ERROR(ErrModelGroupNotFound, "model group not found");

// The model groups of the development store, in memory only: they start as the three
// built-in groups mg1 (照明设备), mg2 (窗帘设备) and mg3 (空调设备) and last until the process
// ends. One lock serialises every operation; the request context is not consulted.
class ModelGroupRepository : public repository::ModelGroupRepository {
 public:
  platform::Result<std::vector<domain::ModelGroup>> List(const platform::Context& ctx) override;
  // The groups held at the call, shared rather than copied: changes replace a group.
  platform::Result<std::shared_ptr<const repository::Scan<domain::ModelGroup>>> ScanAll(
      const platform::Context& ctx) override;
  // Always assigns "mg<n>", the first n from the number of groups + 1 that no group holds,
  // whatever id the request carried.
  platform::Result<domain::ModelGroup> Create(const platform::Context& ctx,
                                              const domain::ModelGroup& group) override;
  platform::Result<domain::ModelGroup> Update(const platform::Context& ctx,
                                              const domain::ModelGroup& group) override;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  using GroupPtr = std::shared_ptr<const domain::ModelGroup>;

  void fillLocked();
  // The position of the group with that id, or the end.
  std::vector<GroupPtr>::iterator findLocked(const std::string& id);

  std::mutex mu_;
  std::vector<GroupPtr> groups_;
  bool filled_ = false;
};

}  // namespace mock
