#pragma once

#include <memory>
#include <string>

#include "internal/repository/model_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// Device models kept serialized: one record of the collection `models` per model, its content
// whole in `content_json`. Fields written: model_name, remark, model_type, group_id, version,
// status, content_json, usage_conditions, metadata (the three JSON fields null when absent or,
// for metadata, empty). The record's id is the model id and its `updated` the model's
// `UpdatedAt`. Client errors are returned unchanged; no state besides the client.
class modelRepository : public repository::ModelRepository {
 public:
  explicit modelRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Type and status go to the server ("model_type = %q && status = %q", each when given);
  // keyword and paging apply here, in the server's order.
  platform::Result<domain::ModelPage> List(const platform::Context& ctx,
                                           const domain::ModelFilter& filter) override;
  platform::Result<domain::DeviceModel> GetByID(const platform::Context& ctx,
                                                const std::string& id) override;
  // Stores the model's version as given; the server assigns the id.
  platform::Result<domain::DeviceModel> Create(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  // Replaces the fields of record `ModelID`, storing the given version plus 1 (whatever was
  // stored). No such record: the client's error with repository::ErrModelNotFound's identity.
  platform::Result<domain::DeviceModel> Update(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  platform::Status SetStatus(const platform::Context& ctx, const std::string& id,
                             const std::string& status) override;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;
  // One page of condition models from the server (no walk over the whole catalogue); only the
  // model found is converted.
  platform::Result<std::optional<domain::DeviceModel>> FindConditionModel(
      const platform::Context& ctx, const std::string& name) override;

 private:
  std::shared_ptr<Client> client_;
};

// A `models` record as a model: name and remark by strSlice, the JSON fields by jsonMap
// (content kept as JSON text is read as its object), texts that are no texts as empty.
domain::DeviceModel toModel(const Record& r);

}  // namespace pocketbase
