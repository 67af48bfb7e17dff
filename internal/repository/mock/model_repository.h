#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "internal/repository/mock/list_repository.h"
#include "internal/repository/model_repository.h"

namespace mock {

// Unknown model ids: "model: not found: <id>".
using repository::ErrModelNotFound;

// The device models of the development store, kept in memory and mirrored to "models.json"
// after every change (written before the change is answered). The file is read on the first
// operation; reads never wait for a write. Every operation first checks the
// request context under its name ("model.list", "model.get", "model.create", "model.update",
// "model.set-status", "model.delete").
class ModelRepository : public repository::ModelRepository {
 public:
  explicit ModelRepository(std::string dataDir);

  platform::Result<domain::ModelPage> List(const platform::Context& ctx,
                                           const domain::ModelFilter& filter) override;
  // A scan holding the committed state it read, not copies of its models; each model comes
  // with the text the store keeps of it (JSONText) and without its content tree.
  platform::Result<repository::PageScan<domain::DeviceModel>> ScanPage(
      const platform::Context& ctx, const domain::ModelFilter& filter) override;
  platform::Result<domain::DeviceModel> GetByID(const platform::Context& ctx,
                                                const std::string& id) override;
  // An empty id becomes "m<n>" with the first n from the number of models + 1 that no model
  // holds; version 0 becomes 1; an empty update time becomes now.
  platform::Result<domain::DeviceModel> Create(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  // Replaces the model whole; its version becomes the stored one + 1, its update time now.
  platform::Result<domain::DeviceModel> Update(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  // Changes the status only (neither version nor update time).
  platform::Status SetStatus(const platform::Context& ctx, const std::string& id,
                             const std::string& status) override;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;
  // Looked up by name in an index of the condition models ("model.list").
  platform::Result<std::optional<domain::DeviceModel>> FindConditionModel(
      const platform::Context& ctx, const std::string& name) override;

 private:
  // The first names of the first kConditionModelWindow condition models, each to the position
  // of the first of them in the list.
  using ConditionIndex = std::unordered_map<std::string, std::size_t>;
  // Kept with every state of the list: built at load and again by every change, so a lookup
  // always reads the index of the state it reads the models of.
  struct Extra {
    std::shared_ptr<const ConditionIndex> conditions = std::make_shared<ConditionIndex>();
  };
  using Models = ListRepository<domain::DeviceModel, Extra>;
  using Batch = Models::Batch;
  using View = Models::View;

  static std::shared_ptr<const ConditionIndex> indexConditions(const Models::View& items);
  // Runs `edit` as a change of "model.<operation>" and renews the condition index with it.
  template <class F>
  auto changeModels(const platform::Context& ctx, const char* operation, F&& edit);

  Models list_;
};

}  // namespace mock
