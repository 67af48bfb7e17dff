#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/model_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// The device models of relational mode. Each model is one main record, in `device_models`
// (host, peripheral and any unknown type), `base_classes` or `condition_models` by its type;
// its content is archived as JSON text in `published_xmls` (the highest version is read back)
// and taken apart into the part records of disassembleModel. The record id is the model id.
// Keeps no state besides the client; no operation is transactional: a failure part-way leaves
// the steps before it done.
class relationalModelRepository : public repository::ModelRepository {
 public:
  explicit relationalModelRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // The filter's type picks the collections ("condition", "base_class", "host"/"peripheral";
  // any other value all three in that order); status, and the type within `device_models`,
  // are sent as record filters. Keyword and paging apply to the models of all collections in
  // collection and server order. Fails with "relational: list C: " and the client's error.
  platform::Result<domain::ModelPage> List(const platform::Context& ctx,
                                           const domain::ModelFilter& filter) override;
  // The main record of the first collection that holds the id, with its archived content.
  // Fails with "relational: model ID not found in any main table".
  platform::Result<domain::DeviceModel> GetByID(const platform::Context& ctx,
                                                const std::string& id) override;
  // Main record, parts, archive of the content at the model's version. Fails with
  // "relational: create main: " (nothing written) or "relational: archive content: " (the main
  // record and the parts stay).
  platform::Result<domain::DeviceModel> Create(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  // Changes the main record of the request's type at version + 1, replaces parts and archive.
  // Fails with "relational: update main: " (nothing else done) or "relational: archive
  // content: " (the record is changed and the parts replaced).
  platform::Result<domain::DeviceModel> Update(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  // Changes only `status`; the not-found error of GetByID or the client's error.
  platform::Status SetStatus(const platform::Context& ctx, const std::string& id,
                             const std::string& status) override;
  // Removes parts and archive (a failure there is logged), then the main record; the
  // not-found error of GetByID or the client's error of the last step.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;
  // One page of `condition_models` records; only the model found has its content loaded.
  platform::Result<std::optional<domain::DeviceModel>> FindConditionModel(
      const platform::Context& ctx, const std::string& name) override;

  // Writes the part records of the model under `modelId`; never fails (see disassembleModel).
  void disassemble(const platform::Context& ctx, const std::string& modelId,
                   const domain::DeviceModel& model);

 private:
  struct Found {
    std::string_view collection;
    Record record;
  };

  platform::Result<Found> findModel(const platform::Context& ctx, const std::string& id);
  domain::DeviceModel assembleModel(const platform::Context& ctx, const Record& record,
                                    std::string_view collection);
  platform::Status archiveContent(const platform::Context& ctx, const std::string& id,
                                  const std::string& modelType,
                                  const std::optional<bj::object>& content, std::int64_t version);
  std::optional<bj::object> loadArchivedContent(const platform::Context& ctx,
                                                const std::string& id);
  platform::Status deleteChildren(const platform::Context& ctx, const std::string& id,
                                  std::string_view collection);
  platform::Status deleteDeviceChildren(const platform::Context& ctx, const std::string& id);
  platform::Status deleteBaseClassChildren(const platform::Context& ctx, const std::string& id);
  platform::Status deleteConditionChildren(const platform::Context& ctx, const std::string& id);
  // Lists `collection` with `field = "value"` and deletes each record; failures ignored.
  void deleteWhere(const platform::Context& ctx, std::string_view collection,
                   std::string_view field, const std::string& value);
  void deleteRecord(const platform::Context& ctx, std::string_view collection, const Record& r);

  std::shared_ptr<Client> client_;
};

// The main collection of a model type.
std::string_view mainCollectionOf(std::string_view modelType);
// A main record of `collection` as a model without content: the type from the collection
// (`device_models`: its `model_type`, "host" when empty, and `group_id`), `updated` as
// `UpdatedAt`.
domain::DeviceModel mainFromRecord(const Record& r, std::string_view collection);

}  // namespace pocketbase
