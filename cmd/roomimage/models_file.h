#pragma once

#include <string>
#include <vector>

#include "internal/domain/device_model.h"
#include "internal/repository/model_repository.h"

namespace roomimage {

// The device models of a data file, for a compile without a server: listing and lookup by
// id follow the rules of every model store (domain::ModelMatcher, domain::pageWindow); the
// file is never written, so every change fails with "models file: read-only".
class ModelsFile : public repository::ModelRepository {
 public:
  explicit ModelsFile(std::vector<domain::DeviceModel> models) : models_(std::move(models)) {}

  platform::Result<domain::ModelPage> List(const platform::Context& ctx,
                                           const domain::ModelFilter& filter) override;
  platform::Result<domain::DeviceModel> GetByID(const platform::Context& ctx,
                                                const std::string& id) override;
  platform::Result<domain::DeviceModel> Create(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  platform::Result<domain::DeviceModel> Update(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  platform::Status SetStatus(const platform::Context& ctx, const std::string& id,
                             const std::string& status) override;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  std::vector<domain::DeviceModel> models_;
};

}  // namespace roomimage
