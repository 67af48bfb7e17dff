/*
 * Stores block types in PocketBase, either one request at a time or as a planned unit of changes.
 * The plain methods go straight to the server, and UpsertByCode holds a lock per code around its
 * look-up and write. Batch hands the caller a blockTypeUnit that only collects requests, then
 * locks the upserted codes, reads the catalogue again to see that they still have the same
 * records, and sends the plan. All paths share fieldsOf for what is written.
 */
#include "internal/repository/pocketbase/block_type_repository.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "block_types";

// The id is left out: an update names the record in its path, and only a planned create adds an id
// to these fields.
bj::value fieldsOf(const domain::BlockType& t) {
  return bj::object{{"code", t.Code},
                    {"name", t.Name},
                    {"en_us", t.EnUS},
                    {"enabled", t.Enabled},
                    {"sort_order", t.SortOrder}};
}

// Code 7 with sort order 0 gets sort order 7; a sort order other than 0 is kept. Creates and
// upserts pass through here, while a direct Update stores 0 as given.
domain::BlockType withDefaultSortOrder(domain::BlockType t) {
  if (t.SortOrder == 0) t.SortOrder = t.Code;
  return t;
}

// The id of the first (oldest) record of each code.
platform::Result<std::map<std::int64_t, std::string>> idsByCode(Client& client,
                                                                const platform::Context& ctx) {
  auto records = listMatching(client, ctx, kCollection, RecordFilter(), kOldestFirst);
  if (!records) return std::unexpected(records.error());
  std::map<std::int64_t, std::string> ids;
  for (const auto& r : *records) ids.try_emplace(intVal(r, "code"), strVal(r, "id"));
  return ids;
}

// A unit of block-type changes: each change is planned as a request of one batch, against
// the catalogue as read when the unit started.
class blockTypeUnit : public repository::BlockTypeRepository {
 public:
  explicit blockTypeUnit(std::map<std::int64_t, std::string> stored) : stored_(std::move(stored)) {}

  // A unit only plans changes; it cannot be read.
  platform::Result<std::vector<domain::BlockType>> List(const platform::Context&) override {
    return platform::fail("block_type: a unit of changes cannot be listed");
  }
  platform::Result<domain::BlockType> Create(const platform::Context&,
                                             const domain::BlockType& type) override {
    domain::BlockType t = withDefaultSortOrder(type);
    // The id is chosen before anything is sent, so that work gets it back at once and a later
    // change in the same unit can name the new record.
    t.ID = newRecordId();
    bj::value fields = fieldsOf(t);
    fields.as_object()["id"] = t.ID;
    requests_.push_back(batchRequest("POST", recordsPath(kCollection), std::move(fields)));
    return t;
  }
  platform::Result<domain::BlockType> Update(const platform::Context&,
                                             const domain::BlockType& type) override {
    requests_.push_back(batchRequest("PATCH", recordPath(kCollection, type.ID), fieldsOf(type)));
    return type;
  }
  platform::Status Delete(const platform::Context&, const std::string& id) override {
    requests_.push_back(batchRequest("DELETE", recordPath(kCollection, id)));
    return {};
  }
  platform::Result<domain::BlockType> UpsertByCode(const platform::Context& ctx,
                                                   const domain::BlockType& type) override {
    // Must run before stored_ gains an id below, and try_emplace keeps only the first entry. If
    // code 5 is not stored and is upserted twice, the first call plans a POST under a new id and
    // the second a PATCH of that id, while upserted_ still says "" for code 5, as Batch needs for
    // its comparison.
    upserted_.try_emplace(type.Code, stored_.contains(type.Code) ? stored_[type.Code] : "");
    domain::BlockType t = withDefaultSortOrder(type);
    auto known = stored_.find(type.Code);
    if (known == stored_.end()) {
      auto created = Create(ctx, t);
      if (created) stored_[type.Code] = created->ID;  // later items of the code change it
      return created;
    }
    t.ID = known->second;
    return Update(ctx, t);
  }

  bj::array& requests() { return requests_; }
  // Each code upserted, with the id it had when the unit started ("" for none).
  const std::map<std::int64_t, std::string>& upserted() const { return upserted_; }

 private:
  std::map<std::int64_t, std::string> stored_;
  std::map<std::int64_t, std::string> upserted_;
  bj::array requests_;
};

}  // namespace

domain::BlockType toBlockType(const Record& r) {
  // The values fill BlockType by position, so their order must follow its members.
  return {strVal(r, "id"),    intVal(r, "code"),     strVal(r, "name"),
          strVal(r, "en_us"), boolVal(r, "enabled"), intVal(r, "sort_order")};
}

platform::Result<std::vector<domain::BlockType>> blockTypeRepository::List(
    const platform::Context& ctx) {
  auto types = listRecords(*client_, ctx, kCollection, RecordFilter(), kOldestFirst, toBlockType);
  if (!types) return types;
  std::sort(types->begin(), types->end(),
            [](const domain::BlockType& a, const domain::BlockType& b) {
              return a.SortOrder != b.SortOrder ? a.SortOrder < b.SortOrder : a.Code < b.Code;
            });
  return types;
}

platform::Result<domain::BlockType> blockTypeRepository::Create(const platform::Context& ctx,
                                                                const domain::BlockType& type) {
  return createRecord(*client_, ctx, kCollection, fieldsOf(withDefaultSortOrder(type)),
                      toBlockType);
}

platform::Result<domain::BlockType> blockTypeRepository::Update(const platform::Context& ctx,
                                                                const domain::BlockType& type) {
  return updateRecord(*client_, ctx, kCollection, type.ID, fieldsOf(type), toBlockType);
}

platform::Status blockTypeRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return deleteRecord(*client_, ctx, kCollection, id);
}

platform::Result<domain::BlockType> blockTypeRepository::UpsertByCode(
    const platform::Context& ctx, const domain::BlockType& type) {
  // The guard lives until the method returns and so covers both look-up and write. Released in
  // between, two threads could each find no record and each create one.
  auto held = upserts_.lock(type.Code);
  auto found = client_->ListAll(ctx, kCollection, "code = " + std::to_string(type.Code));
  if (!found) return std::unexpected(found.error());
  domain::BlockType t = withDefaultSortOrder(type);
  if (found->empty()) return Create(ctx, t);
  t.ID = strVal(found->front(), "id");
  return Update(ctx, t);
}

platform::Status blockTypeRepository::Batch(
    const platform::Context& ctx,
    const std::function<platform::Status(repository::BlockTypeRepository& tx)>& work) {
  auto before = idsByCode(*client_, ctx);
  if (!before) return std::unexpected(before.error());
  blockTypeUnit unit(std::move(*before));
  // No lock is held while work runs, and a failure here leaves before anything was sent.
  if (auto st = work(unit); !st) return st;
  if (unit.requests().empty()) return {};
  // Codes in order, so that units holding several wait for each other without deadlock.
  std::vector<std::unique_ptr<KeyedLocks<std::int64_t>::Guard>> held;
  // The guards stay in held until Batch returns, so they cover the second read and the sending as
  // well.
  for (const auto& [code, id] : unit.upserted())
    held.emplace_back(new KeyedLocks<std::int64_t>::Guard(upserts_.lock(code)));
  // Read again only after the locks are taken, since the codes could change while work ran.
  auto now = idsByCode(*client_, ctx);
  if (!now) return std::unexpected(now.error());
  for (const auto& [code, id] : unit.upserted()) {
    auto at = now->find(code);
    // "" stands for no record on both sides. A code that had none and now has "r1" differs, as
    // does one whose record was removed or replaced; a record edited under the same id passes.
    if ((at == now->end() ? std::string() : at->second) != id)
      return platform::fail("block_type: code " + std::to_string(code) +
                            " was changed by another writer during the import");
  }
  if (unit.requests().size() <= static_cast<std::size_t>(kBatchMaxRequests))
    return sendSettled(*client_, ctx, unit.requests());
  return sendInBatches(*client_, ctx, unit.requests());
}

}  // namespace pocketbase
