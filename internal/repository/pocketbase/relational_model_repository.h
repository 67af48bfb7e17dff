#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "internal/repository/model_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// The device models of relational mode. Each model is one main record, in `device_models`
// (host, peripheral and any unknown type), `base_classes` or `condition_models` by its type;
// its content is archived as JSON text in a `published_xmls` record, which the main record
// names in `archive_id`, and taken apart into the part records of partRequests, which belong
// to that archive record (deleting it deletes them). The record id is the model id, chosen
// here. Keeps no state besides the client.
//
// A create, update or delete is all or nothing. Its requests go in one batch (one transaction)
// when they fit one (`batchLimit`); a larger write runs in several, in an order that keeps
// readers on whole content: the new archive and parts first, then the main record's change
// that points at them, then the removal of the old archive (with its parts). A failure before
// the pointer moved removes what was written and fails; one after it is logged and leaves old
// records that SweepOrphans removes. Models stored before archives were pointed at (an empty
// `archive_id`) are read from their newest archive and keep their parts until they change.
// Records younger than this are left to the write that may still be making them.
inline constexpr std::chrono::minutes kOrphanMinAge{10};
// How often the server sweeps (and once at start).
inline constexpr std::chrono::hours kOrphanSweepEvery{1};

class relationalModelRepository : public repository::ModelRepository {
 public:
  // `batchLimit`: the most requests sent in one batch. With `sweepEvery` above 0 a background
  // thread runs SweepOrphans(kOrphanMinAge) at once and then every `sweepEvery`, logging what
  // it removed, until the store goes away.
  explicit relationalModelRepository(std::shared_ptr<Client> client,
                                     std::size_t batchLimit = kBatchMaxRequests,
                                     std::chrono::milliseconds sweepEvery = {});
  ~relationalModelRepository() override;
  relationalModelRepository(const relationalModelRepository&) = delete;
  relationalModelRepository& operator=(const relationalModelRepository&) = delete;

  // The filter's type picks the collections ("condition", "base_class", "host"/"peripheral";
  // any other value all three in that order); status, and the type within `device_models`,
  // are sent as record filters. Keyword and paging apply to the models of all collections in
  // collection and server order. Fails with "relational: list C: " and the client's error.
  platform::Result<domain::ModelPage> List(const platform::Context& ctx,
                                           const domain::ModelFilter& filter) override;
  // The main record of the first collection that holds the id, with its archived content.
  // Fails with "relational: model ID not found in any main table" (repository::ErrModelNotFound).
  platform::Result<domain::DeviceModel> GetByID(const platform::Context& ctx,
                                                const std::string& id) override;
  // Archive of the content at the model's version, parts, then the main record. Fails with
  // "relational: archive content: " (no content; nothing sent) or "relational: create: " and
  // the client's error; nothing is stored then.
  platform::Result<domain::DeviceModel> Create(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  // Replaces the content of the main record of the request's type and changes its fields at
  // version + 1. Fails with "relational: update main: " (no such record:
  // repository::ErrModelNotFound), "relational: archive content: " (no content) or
  // "relational: update: " and the client's error; the model is then unchanged.
  platform::Result<domain::DeviceModel> Update(const platform::Context& ctx,
                                               const domain::DeviceModel& model) override;
  // Changes only `status`; the not-found error of GetByID or the client's error.
  platform::Status SetStatus(const platform::Context& ctx, const std::string& id,
                             const std::string& status) override;
  // Removes the main record, its archives and their parts; the not-found error of GetByID, or
  // the client's error with nothing removed.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;
  // One page of `condition_models` records; only the model found has its content loaded.
  platform::Result<std::optional<domain::DeviceModel>> FindConditionModel(
      const platform::Context& ctx, const std::string& name) override;

  // Removes the records no model points to, created more than `minAge` ago (younger ones may
  // belong to a write under way): archives whose model is gone or points at another archive
  // (their parts go with them), and parts without archive whose model is gone or points at an
  // archive. Returns how many records it removed; a failure stops it.
  platform::Result<std::size_t> SweepOrphans(const platform::Context& ctx,
                                             std::chrono::seconds minAge);

 private:
  struct Found {
    std::string_view collection;
    Record record;
  };
  // The new content of a model: the archive create and the part creates, in order.
  struct ContentWrites {
    std::string archiveId;
    bj::array requests;
  };

  platform::Result<Found> findModel(const platform::Context& ctx, const std::string& id);
  domain::DeviceModel assembleModel(const platform::Context& ctx, const Record& record,
                                    std::string_view collection);
  std::optional<bj::object> loadArchivedContent(const platform::Context& ctx, const Record& record);
  // The archive (under a new id) and parts of `model` stored under `id` at `version`; an
  // error when the model has no content.
  static platform::Result<ContentWrites> contentWrites(const std::string& id,
                                                       const domain::DeviceModel& model,
                                                       std::int64_t version);
  // The deletes of everything the model `id` of `collection` holds besides its main record:
  // its archives (their parts go with them) and parts stored without archive.
  platform::Result<bj::array> removals(const platform::Context& ctx, const std::string& id,
                                       std::string_view collection);
  // Sends `writes` in batches of batchLimit_, in order. Request `switchAt` makes the change
  // visible; `applied` tells, after a failure, whether it was applied all the same (its answer
  // lost). Until then a failure removes the archive `undoArchive` (when not empty) and is
  // returned; after it, a failure is logged and the rest left to SweepOrphans. The answer of
  // request `switchAt`, or {} when it is known applied only through `applied`.
  platform::Result<Record> sendWrites(const platform::Context& ctx, const bj::array& writes,
                                      std::size_t switchAt, const std::function<bool()>& applied,
                                      const std::string& undoArchive, const std::string& id);

  void sweepLoop(std::chrono::milliseconds every);

  std::shared_ptr<Client> client_;
  std::size_t batchLimit_;

  platform::Context sweepCtx_;  // cancelled when the store goes away
  std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::thread sweeper_;
};

// The main collection of a model type.
std::string_view mainCollectionOf(std::string_view modelType);
// A main record of `collection` as a model without content: the type from the collection
// (`device_models`: its `model_type`, "host" when empty, and `group_id`), `updated` as
// `UpdatedAt`.
domain::DeviceModel mainFromRecord(const Record& r, std::string_view collection);

}  // namespace pocketbase
