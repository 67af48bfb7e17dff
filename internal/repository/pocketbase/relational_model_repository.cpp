/*
 * Keeps each model as a main record in one of three collections, with its content as JSON text in
 * an archive record and split into part records. The main record's `archive_id` names the archive
 * that readers follow. A create or update therefore writes the new archive and parts first, then
 * the main record that makes them current, and only then removes the old content, in batches that
 * are each applied whole or not at all. What a broken sequence leaves behind is removed by a
 * background sweep, which shares the stop flag and its condition variable with the destructor.
 */
#include "internal/repository/pocketbase/relational_model_repository.h"

#include <array>
#include <ctime>
#include <limits>
#include <map>
#include <span>

#include "internal/domain/model_filter.h"
#include "internal/platform/log.h"
#include "internal/repository/pocketbase/model_disassembly.h"
#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

namespace json = platform::json;

constexpr std::string_view kDeviceModels = "device_models";
constexpr std::string_view kBaseClasses = "base_classes";
constexpr std::string_view kConditionModels = "condition_models";
constexpr std::string_view kArchive = "published_xmls";
// findModel tries the collections in this order, and a listing without a type returns its models
// in it.
constexpr std::array<std::string_view, 3> kMainCollections = {kDeviceModels, kBaseClasses,
                                                              kConditionModels};

// The part records directly below a model, by the field that names the model; each also names
// the archive it belongs to in `archive_id` (empty for parts stored before that field).
struct TopLevelParts {
  std::string_view collection;
  std::string_view owner;
};
constexpr std::array<TopLevelParts, 3> kDeviceTopLevel = {
    {{"device_model_descriptions", "model_id"},
     {"device_config_groups", "model_id"},
     {"device_nodes_blocks", "model_id"}}};
constexpr std::array<TopLevelParts, 1> kBaseClassTopLevel = {
    {{"base_class_devices", "base_class_id"}}};
constexpr std::array<TopLevelParts, 1> kConditionTopLevel = {{{"condition_items", "condition_id"}}};
// The sweep goes through the parts of all kinds of model, while topLevelOf gives those of one
// kind.
constexpr std::array<TopLevelParts, 5> kAllTopLevel = {{kDeviceTopLevel[0], kDeviceTopLevel[1],
                                                        kDeviceTopLevel[2], kBaseClassTopLevel[0],
                                                        kConditionTopLevel[0]}};

// Any collection other than the two tested is taken as the device one, in line with
// mainCollectionOf.
std::span<const TopLevelParts> topLevelOf(std::string_view mainCollection) {
  if (mainCollection == kBaseClasses) return kBaseClassTopLevel;
  if (mainCollection == kConditionModels) return kConditionTopLevel;
  return kDeviceTopLevel;
}

bool isDeviceType(std::string_view type) {
  return type == domain::kModelTypeHost || type == domain::kModelTypePeripheral;
}

// One more than `version`; the largest version stays as it is.
std::int64_t raised(std::int64_t version) {
  return version < std::numeric_limits<std::int64_t>::max() ? version + 1 : version;
}

// Sorted keys make equal objects come out in the same form; a null pointer becomes JSON null,
// which clears the field on an update.
bj::value freeForm(const bj::object* object) {
  return object ? json::sortedKeys(*object) : bj::value(nullptr);
}

// The version is a parameter because an update stores a raised one, not the one in `m`. Empty
// metadata is written as null and read back by mainFromRecord as an empty object.
bj::object mainFields(const domain::DeviceModel& m, std::int64_t version) {
  bj::object fields{
      {"model_name", json::toValue(m.ModelName)},
      {"remark", json::toValue(m.Remark)},
      {"version", version},
      {"status", m.Status},
      {"usage_conditions", freeForm(m.UsageConditions ? &*m.UsageConditions : nullptr)},
      {"metadata", freeForm(m.Metadata.empty() ? nullptr : &m.Metadata)}};
  // Hosts and peripherals share one collection and need their type stored; for the other two kinds
  // mainFromRecord takes the type from the collection.
  if (isDeviceType(m.ModelType)) {
    fields["model_type"] = m.ModelType;
    fields["group_id"] = m.GroupID;
  }
  return fields;
}

// An empty type names no collection, so all three are listed.
std::vector<std::string_view> collectionsFor(std::string_view type) {
  if (type == domain::kModelTypeCondition) return {kConditionModels};
  if (type == domain::kModelTypeBaseClass) return {kBaseClasses};
  if (isDeviceType(type)) return {kDeviceModels};
  return {kMainCollections.begin(), kMainCollections.end()};
}

RecordFilter listFilter(std::string_view collection, const domain::ModelFilter& f) {
  RecordFilter filter;
  if (!f.Status.empty()) filter.text("status", f.Status);
  // Only the device collection holds more than one type, so only there does the type need a
  // condition.
  if (collection == kDeviceModels && !f.Type.empty()) filter.text("model_type", f.Type);
  return filter;
}

// The records of `collection` whose `field` holds `value`, oldest first.
platform::Result<std::vector<Record>> withValue(Client& client, const platform::Context& ctx,
                                                std::string_view collection, std::string_view field,
                                                std::string_view value) {
  return listMatching(client, ctx, collection, RecordFilter().text(field, value), kOldestFirst);
}

// A time as PocketBase writes its autodate fields: "YYYY-MM-DD hh:mm:ss.sssZ" (UTC), which
// orders as text.
std::string recordTime(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // Fills a local tm, so the sweep thread and callers share no static buffer.
  gmtime_r(&secs, &tm);
  char buf[64];
  // 1700000000123 ms gives 1700000000 s and 123 ms, written "2023-11-14 22:13:20.123Z". The zero
  // padding keeps the width fixed, without which text order would not be time order.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

}  // namespace

std::string_view mainCollectionOf(std::string_view modelType) {
  if (modelType == domain::kModelTypeBaseClass) return kBaseClasses;
  if (modelType == domain::kModelTypeCondition) return kConditionModels;
  return kDeviceModels;
}

// Fills everything but ContentJSON, which lives in the archive and is added by the caller.
domain::DeviceModel mainFromRecord(const Record& r, std::string_view collection) {
  domain::DeviceModel m;
  m.ModelID = strVal(r, "id");
  m.ModelName = strSlice(r, "model_name");
  m.Remark = strSlice(r, "remark");
  m.Version = intVal(r, "version");
  m.Status = strVal(r, "status");
  m.UsageConditions = jsonMap(r, "usage_conditions");
  m.Metadata = jsonMap(r, "metadata").value_or(bj::object{});
  m.UpdatedAt = strVal(r, "updated");
  if (collection == kDeviceModels) {
    m.ModelType = strVal(r, "model_type");
    // A device record without a stored type is read as a host.
    if (m.ModelType.empty()) m.ModelType = domain::kModelTypeHost;
    m.GroupID = strVal(r, "group_id");
  } else if (collection == kBaseClasses) {
    m.ModelType = domain::kModelTypeBaseClass;
  } else {
    m.ModelType = domain::kModelTypeCondition;
  }
  return m;
}

// A batch limit of 0 is raised to 1, since the loops that cut batches advance by it and would
// never end. A zero or negative interval starts no sweep thread. The thread starts in the body,
// after the members it uses have been built.
relationalModelRepository::relationalModelRepository(std::shared_ptr<Client> client,
                                                     std::size_t batchLimit,
                                                     std::chrono::milliseconds sweepEvery)
    : client_(std::move(client)), batchLimit_(std::max<std::size_t>(batchLimit, 1)) {
  if (sweepEvery.count() > 0) sweeper_ = std::thread([this, sweepEvery] { sweepLoop(sweepEvery); });
}

relationalModelRepository::~relationalModelRepository() {
  if (!sweeper_.joinable()) return;
  {
    // The flag is set under the mutex, so the sweeper cannot test it, miss the notification and
    // then wait a whole interval.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  // Waking the wait does not help while a sweep is running, so the context that sweep works with
  // is cancelled too. The join must follow both, and must end before the members are destroyed.
  sweepCtx_.cancel();
  sweeper_.join();
}

// The first sweep runs at once, later ones after each interval. A failed sweep is only logged, and
// the next one starts afresh.
void relationalModelRepository::sweepLoop(std::chrono::milliseconds every) {
  std::unique_lock lock(mu_);
  do {
    // Released while the requests run, so that the destructor can take the mutex and set the flag
    // without waiting for the sweep.
    lock.unlock();
    auto removed = SweepOrphans(sweepCtx_, kOrphanMinAge);
    if (!removed)
      platform::logWarning("[relational] sweep failed: " + removed.error().message());
    else if (*removed > 0)
      platform::logLine("[relational] sweep removed " + std::to_string(*removed) +
                        " records no model points to");
    lock.lock();
  } while (!stopCv_.wait_for(lock, every, [this] { return stopping_; }));
}

platform::Result<domain::ModelPage> relationalModelRepository::List(
    const platform::Context& ctx, const domain::ModelFilter& filter) {
  std::vector<domain::DeviceModel> models;
  for (std::string_view collection : collectionsFor(filter.Type)) {
    auto records =
        listMatching(*client_, ctx, collection, listFilter(collection, filter), kOldestFirst);
    if (!records) {
      return platform::fail(records.error().wrap("relational: list " + std::string(collection)));
    }
    // The content costs one more request for each record, and is loaded for every listed model,
    // not only for those on the requested page.
    for (const auto& r : *records) models.push_back(assembleModel(ctx, r, collection));
  }
  // Status and type were applied by the listings; only the keyword is left.
  domain::ModelFilter keywordOnly;
  keywordOnly.Keyword = filter.Keyword;
  domain::ModelMatcher matches(keywordOnly);
  std::vector<domain::DeviceModel> kept;
  for (auto& m : models) {
    if (matches(m)) kept.push_back(std::move(m));
  }
  domain::ModelPage page;
  // Counted before the page is cut, so the total covers all matches.
  page.Total = static_cast<std::int64_t>(kept.size());
  auto window = domain::pageWindow(kept.size(), filter.Page, filter.PageSize);
  page.Items.assign(std::make_move_iterator(kept.begin() + window.begin),
                    std::make_move_iterator(kept.begin() + window.end));
  return page;
}

platform::Result<std::optional<domain::DeviceModel>> relationalModelRepository::FindConditionModel(
    const platform::Context& ctx, const std::string& name) {
  // Reads one page only: the oldest kConditionModelWindow condition models. A model beyond that
  // window is not found even if its name matches.
  auto page = client_->List(ctx, kConditionModels, "", 1,
                            static_cast<std::int64_t>(kConditionModelWindow), {}, kOldestFirst);
  if (!page) {
    return platform::fail(page.error().wrap("relational: list " + std::string(kConditionModels)));
  }
  for (const auto& r : page->items) {
    auto names = strSlice(r, "model_name");
    // Only the first of a model's names is compared. As the page runs from oldest to newest, the
    // oldest model wins when several share the name.
    if (names && !names->empty() && names->front() == name)
      return assembleModel(ctx, r, kConditionModels);
  }
  return std::nullopt;
}

// A model whose content cannot be loaded is still returned, with ContentJSON empty, because
// assembleModel reports no error.
platform::Result<domain::DeviceModel> relationalModelRepository::GetByID(
    const platform::Context& ctx, const std::string& id) {
  auto found = findModel(ctx, id);
  if (!found) return std::unexpected(found.error());
  return assembleModel(ctx, found->record, found->collection);
}

platform::Result<domain::DeviceModel> relationalModelRepository::Create(
    const platform::Context& ctx, const domain::DeviceModel& model) {
  std::string_view collection = mainCollectionOf(model.ModelType);
  // Chosen here because the archive and the parts name the model before its main record exists.
  const std::string id = newRecordId();
  auto content = contentWrites(id, model, model.Version);
  if (!content) return platform::fail(content.error().wrap("relational: archive content"));
  bj::object main = mainFields(model, model.Version);
  main["id"] = id;
  main["archive_id"] = content->archiveId;
  bj::array writes = std::move(content->requests);
  // The main record comes last: until it is stored, no reader can find the model, so a create that
  // stops early shows nothing half written.
  writes.push_back(batchRequest("POST", recordsPath(collection), std::move(main)));
  auto applied = [&] { return client_->Do(ctx, "GET", recordPath(collection, id)).has_value(); };
  auto stored = sendWrites(ctx, writes, writes.size() - 1, applied, content->archiveId, id);
  if (!stored) return platform::fail(stored.error().wrap("relational: create"));
  // Empty when the batch was applied but its answer was lost, so the model is read from the server
  // instead.
  if (stored->empty()) return GetByID(ctx, id);
  domain::DeviceModel m = mainFromRecord(*stored, collection);
  // The content is taken from the input rather than read again. contentWrites has already failed
  // on a missing content, so there is a value here.
  m.ContentJSON = json::sortedKeys(*model.ContentJSON).as_object();
  return m;
}

platform::Result<domain::DeviceModel> relationalModelRepository::Update(
    const platform::Context& ctx, const domain::DeviceModel& model) {
  std::string_view collection = mainCollectionOf(model.ModelType);
  std::int64_t version = raised(model.Version);
  // Asked before anything is written, so that a missing model gives ErrModelNotFound and leaves no
  // new content behind.
  if (auto current = client_->Do(ctx, "GET", recordPath(collection, model.ModelID)); !current) {
    auto e = current.error().wrap("relational: update main");
    return platform::fail(
        isNotFound(current.error()) ? repository::ErrModelNotFound.withText(e.message()) : e);
  }
  auto content = contentWrites(model.ModelID, model, version);
  if (!content) return platform::fail(content.error().wrap("relational: archive content"));
  // Collected before the new content is sent. Listed afterwards, the removals would include the
  // new archive as well.
  auto old = removals(ctx, model.ModelID, collection);
  if (!old) return platform::fail(old.error().wrap("relational: update"));
  bj::object main = mainFields(model, version);
  main["archive_id"] = content->archiveId;
  bj::array writes = std::move(content->requests);
  writes.push_back(batchRequest("PATCH", recordPath(collection, model.ModelID), std::move(main)));
  // With an archive and 3 parts the PATCH stands at index 4 and the removals start at 5.
  // sendWrites uses this index to tell a failure that must be undone from one that can be left.
  const std::size_t switchAt = writes.size() - 1;
  for (auto& r : *old) writes.push_back(std::move(r));
  // The record exists before and after the update, so finding it says nothing; only the new
  // archive id in it shows that the PATCH was applied.
  auto applied = [&] {
    auto now = client_->Do(ctx, "GET", recordPath(collection, model.ModelID));
    return now && strVal(*now, "archive_id") == content->archiveId;
  };
  auto stored = sendWrites(ctx, writes, switchAt, applied, content->archiveId, model.ModelID);
  if (!stored) return platform::fail(stored.error().wrap("relational: update"));
  if (stored->empty()) return GetByID(ctx, model.ModelID);
  domain::DeviceModel m = mainFromRecord(*stored, collection);
  m.ContentJSON = json::sortedKeys(*model.ContentJSON).as_object();
  return m;
}

// The id does not tell the collection, so findModel looks for it first. The PATCH holds the status
// alone and leaves the version and the archive as they are.
platform::Status relationalModelRepository::SetStatus(const platform::Context& ctx,
                                                      const std::string& id,
                                                      const std::string& status) {
  auto found = findModel(ctx, id);
  if (!found) return std::unexpected(found.error());
  auto rec = client_->Do(ctx, "PATCH", recordPath(found->collection, id),
                         bj::value(bj::object{{"status", status}}));
  if (!rec) return std::unexpected(rec.error());
  return {};
}

platform::Status relationalModelRepository::Delete(const platform::Context& ctx,
                                                   const std::string& id) {
  auto found = findModel(ctx, id);
  if (!found) return std::unexpected(found.error());
  auto old = removals(ctx, id, found->collection);
  if (!old) return std::unexpected(old.error());
  // The main record goes first, so the model is gone for readers before its content is. Removals
  // that fail after that are left to the sweep.
  bj::array writes{batchRequest("DELETE", recordPath(found->collection, id))};
  for (auto& r : *old) writes.push_back(std::move(r));
  auto applied = [&] {
    auto now = client_->Do(ctx, "GET", recordPath(found->collection, id));
    // Only a 404 shows that the record is gone; any other failed read leaves the question open.
    return !now && isNotFound(now.error());
  };
  // No new content was written, hence the empty archive id: there is nothing to undo.
  if (auto done = sendWrites(ctx, writes, 0, applied, "", id); !done)
    return std::unexpected(done.error());
  return {};
}

// Builds the requests without sending them: the archive first, then the parts made for it. The
// archive id is chosen here so that the caller can put it into the main record of the same
// sequence.
platform::Result<relationalModelRepository::ContentWrites> relationalModelRepository::contentWrites(
    const std::string& id, const domain::DeviceModel& model, std::int64_t version) {
  if (!model.ContentJSON) return platform::fail("archiveContent: content is nil for model " + id);
  auto text = json::toText(json::sortedKeys(*model.ContentJSON));
  if (!text) return platform::fail(text.error().wrap("archiveContent marshal failed for " + id));
  ContentWrites out;
  out.archiveId = newRecordId();
  out.requests.push_back(batchRequest("POST", recordsPath(kArchive),
                                      bj::object{{"id", out.archiveId},
                                                 {"model_id", id},
                                                 {"model_type", model.ModelType},
                                                 {"xml_content", std::move(*text)},
                                                 {"version", version}}));
  for (auto& part : partRequests(id, out.archiveId, model)) out.requests.push_back(std::move(part));
  return out;
}

// Gives the deletes for all archives the model has now, and for those of its top level parts that
// name no archive. Parts that do name one are not listed, as they go with their archive.
platform::Result<bj::array> relationalModelRepository::removals(const platform::Context& ctx,
                                                                const std::string& id,
                                                                std::string_view collection) {
  bj::array out;
  auto archives = withValue(*client_, ctx, kArchive, "model_id", id);
  if (!archives) return std::unexpected(archives.error());
  for (const auto& a : *archives)
    out.push_back(batchRequest("DELETE", recordPath(kArchive, strVal(a, "id"))));
  for (const auto& parts : topLevelOf(collection)) {
    auto unowned =
        listMatching(*client_, ctx, parts.collection,
                     RecordFilter().text(parts.owner, id).text("archive_id", ""), kOldestFirst);
    if (!unowned) return std::unexpected(unowned.error());
    for (const auto& r : *unowned)
      out.push_back(batchRequest("DELETE", recordPath(parts.collection, strVal(r, "id"))));
  }
  return out;
}

// Sends the writes in batches and returns the record answered at `switchAt`. A failure up to and
// including the batch with that write undoes the new content and is returned; a later one is only
// logged, since the change itself is done.
platform::Result<Record> relationalModelRepository::sendWrites(
    const platform::Context& ctx, const bj::array& writes, std::size_t switchAt,
    const std::function<bool()>& applied, const std::string& undoArchive, const std::string& id) {
  Record switched;
  for (std::size_t at = 0; at < writes.size(); at += batchLimit_) {
    const std::size_t end = std::min(writes.size(), at + batchLimit_);
    bj::array chunk(writes.begin() + static_cast<std::ptrdiff_t>(at),
                    writes.begin() + static_cast<std::ptrdiff_t>(end));
    auto answers = client_->Batch(ctx, std::move(chunk));
    const bool holdsSwitch = switchAt >= at && switchAt < end;
    if (answers) {
      // With 7 writes, a limit of 3 and the switch at 4, the batches are [0,3), [3,6) and [6,7),
      // and the record is answer 4 - 3 = 1 of the second.
      if (holdsSwitch) switched = batchAnswer(*answers, switchAt - at);
      continue;
    }
    // Must be tested before the undo below: past the switch the new archive is the current one,
    // and deleting it would take away the model's content.
    if (switchAt < at) {
      platform::logWarning("[relational] removing the old content of " + id +
                           " failed, left to the sweep: " + answers.error().message());
      break;
    }
    // `switched` stays empty in this case, which tells Create and Update to read the model again.
    // The removals that follow are still sent.
    if (holdsSwitch && applied()) continue;  // applied, its answer lost
    if (!undoArchive.empty()) {
      // The new parts go with their archive; none of it is visible yet.
      auto undo = client_->Do(ctx, "DELETE", recordPath(kArchive, undoArchive));
      // A 404 means that the archive was never stored, so there is nothing left to remove.
      if (!undo && !isNotFound(undo.error()))
        platform::logWarning("[relational] removing the unused content of " + id +
                             " failed, left to the sweep: " + undo.error().message());
    }
    return std::unexpected(answers.error());
  }
  return switched;
}

platform::Result<std::size_t> relationalModelRepository::SweepOrphans(const platform::Context& ctx,
                                                                      std::chrono::seconds minAge) {
  // The age limit spares content whose main record may not have been written yet. It also covers
  // writes made while the sweep runs, which the pointers read below do not show.
  const std::string before = recordTime(std::chrono::system_clock::now() - minAge);
  std::map<std::string, std::string> pointers;  // model id -> its archive id ("" before them)
  for (std::string_view collection : kMainCollections) {
    auto models = listMatching(*client_, ctx, collection, RecordFilter(), kOldestFirst);
    if (!models) return std::unexpected(models.error());
    for (const auto& m : *models) pointers[strVal(m, "id")] = strVal(m, "archive_id");
  }
  // The time holds only digits, punctuation and a Z, so it can stand in quotes without
  // filterLiteral.
  const std::string old = "created < \"" + before + "\"";
  bj::array deletes;
  auto archives = listMatching(*client_, ctx, kArchive, RecordFilter().where(old), kOldestFirst);
  if (!archives) return std::unexpected(archives.error());
  for (const auto& a : *archives) {
    auto model = pointers.find(strVal(a, "model_id"));
    // If model m points at archive b, its archive a is deleted and b is kept. If m has no pointer,
    // all its archives stay, because loadArchivedContent picks among them by version. Archives of
    // a model that is gone are deleted.
    if (model == pointers.end() || (!model->second.empty() && model->second != strVal(a, "id")))
      deletes.push_back(batchRequest("DELETE", recordPath(kArchive, strVal(a, "id"))));
  }
  // Only parts without an archive id are looked at. They are still in use as long as their model
  // has no pointer either.
  for (const auto& parts : kAllTopLevel) {
    auto unowned = listMatching(*client_, ctx, parts.collection,
                                RecordFilter().text("archive_id", "").where(old), kOldestFirst);
    if (!unowned) return std::unexpected(unowned.error());
    for (const auto& r : *unowned) {
      auto model = pointers.find(strVal(r, std::string(parts.owner)));
      if (model == pointers.end() || !model->second.empty())
        deletes.push_back(batchRequest("DELETE", recordPath(parts.collection, strVal(r, "id"))));
    }
  }
  if (auto st = sendInBatches(*client_, ctx, deletes, batchLimit_); !st)
    return std::unexpected(st.error());
  // Counts the deletes sent from here, not any records the server removes along with them.
  return deletes.size();
}

platform::Result<relationalModelRepository::Found> relationalModelRepository::findModel(
    const platform::Context& ctx, const std::string& id) {
  // The id alone does not tell the kind of model, so a condition model costs three reads and a
  // device model one.
  for (std::string_view collection : kMainCollections) {
    auto rec = client_->Do(ctx, "GET", recordPath(collection, id));
    if (rec) return Found{collection, std::move(*rec)};
    // A failure other than "no such record" says nothing of the other collections.
    if (!isNotFound(rec.error())) return std::unexpected(rec.error());
  }
  return platform::fail(repository::ErrModelNotFound.withText("relational: model " + id +
                                                              " not found in any main table"));
}

domain::DeviceModel relationalModelRepository::assembleModel(const platform::Context& ctx,
                                                             const Record& record,
                                                             std::string_view collection) {
  domain::DeviceModel m = mainFromRecord(record, collection);
  m.ContentJSON = loadArchivedContent(ctx, record);
  return m;
}

// Gives no content both when there is none and when a request fails, so callers cannot tell the
// two apart.
std::optional<bj::object> relationalModelRepository::loadArchivedContent(
    const platform::Context& ctx, const Record& record) {
  if (std::string archiveId = strVal(record, "archive_id"); !archiveId.empty()) {
    auto archive = client_->Do(ctx, "GET", recordPath(kArchive, archiveId));
    // Does not fall back to the newest archive, which could belong to an update that has not
    // switched the main record yet.
    if (!archive) return std::nullopt;
    return jsonMap(*archive, "xml_content");
  }
  // Stored before archives were pointed at: the newest one.
  auto records = withValue(*client_, ctx, kArchive, "model_id", strVal(record, "id"));
  if (!records || records->empty()) return std::nullopt;
  const Record* newest = &records->front();
  for (const auto& r : *records) {
    // The strict comparison keeps the earlier record on a tie: of versions 3, 5 and 5, listed
    // oldest first, the first 5 is taken.
    if (intVal(r, "version") > intVal(*newest, "version")) newest = &r;
  }
  return jsonMap(*newest, "xml_content");
}

}  // namespace pocketbase
