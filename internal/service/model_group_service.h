#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/repository/model_group_repository.h"

namespace service {

// The model groups: every operation forwarded unchanged to the model-group store.
class ModelGroupService {
 public:
  explicit ModelGroupService(std::shared_ptr<repository::ModelGroupRepository> repo)
      : repo_(std::move(repo)) {}

  // All of them, as a scan (ScanAll of the store).
  platform::Result<std::shared_ptr<const repository::Scan<domain::ModelGroup>>> List(
      const platform::Context& ctx) const {
    return repo_->ScanAll(ctx);
  }
  platform::Result<domain::ModelGroup> Create(const platform::Context& ctx,
                                              const domain::ModelGroup& group) const {
    return repo_->Create(ctx, group);
  }
  platform::Result<domain::ModelGroup> Update(const platform::Context& ctx,
                                              const domain::ModelGroup& group) const {
    return repo_->Update(ctx, group);
  }
  platform::Status Delete(const platform::Context& ctx, const std::string& id) const {
    return repo_->Delete(ctx, id);
  }

 private:
  std::shared_ptr<repository::ModelGroupRepository> repo_;
};

}  // namespace service
