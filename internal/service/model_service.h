#pragma once

#include <memory>
#include <string>

#include "internal/repository/model_repository.h"

namespace service {

// The model named is not stored (any store).
using repository::ErrModelNotFound;

// The device-model catalogue: every operation forwarded unchanged to the model store.
class ModelService {
 public:
  explicit ModelService(std::shared_ptr<repository::ModelRepository> repo)
      : repo_(std::move(repo)) {}

  // One page of the listing, as a scan of the models (ModelRepository::ScanPage).
  platform::Result<repository::PageScan<domain::DeviceModel>> List(
      const platform::Context& ctx, const domain::ModelFilter& filter) const {
    return repo_->ScanPage(ctx, filter);
  }
  platform::Result<domain::DeviceModel> GetByID(const platform::Context& ctx,
                                                const std::string& id) const {
    return repo_->GetByID(ctx, id);
  }
  platform::Result<domain::DeviceModel> Create(const platform::Context& ctx,
                                               const domain::DeviceModel& model) const {
    return repo_->Create(ctx, model);
  }
  platform::Result<domain::DeviceModel> Update(const platform::Context& ctx,
                                               const domain::DeviceModel& model) const {
    return repo_->Update(ctx, model);
  }
  platform::Status SetStatus(const platform::Context& ctx, const std::string& id,
                             const std::string& status) const {
    return repo_->SetStatus(ctx, id, status);
  }
  platform::Status Delete(const platform::Context& ctx, const std::string& id) const {
    return repo_->Delete(ctx, id);
  }

 private:
  std::shared_ptr<repository::ModelRepository> repo_;
};

}  // namespace service
