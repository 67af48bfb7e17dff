#include "internal/repository/pocketbase/relational_model_repository.h"

#include <array>
#include <limits>

#include "internal/domain/model_filter.h"
#include "internal/platform/log.h"
#include "internal/repository/pocketbase/model_disassembly.h"
#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

namespace json = platform::json;

constexpr std::string_view kDeviceModels = "device_models";
constexpr std::string_view kBaseClasses = "base_classes";
constexpr std::string_view kConditionModels = "condition_models";
constexpr std::string_view kArchive = "published_xmls";
constexpr std::array<std::string_view, 3> kMainCollections = {kDeviceModels, kBaseClasses,
                                                              kConditionModels};

bool isDeviceType(std::string_view type) {
  return type == domain::kModelTypeHost || type == domain::kModelTypePeripheral;
}

// One more than `version`; the largest version stays as it is.
std::int64_t raised(std::int64_t version) {
  return version < std::numeric_limits<std::int64_t>::max() ? version + 1 : version;
}

bj::value freeForm(const bj::object* object) {
  return object ? json::sortedKeys(*object) : bj::value(nullptr);
}

bj::object mainFields(const domain::DeviceModel& m, std::int64_t version) {
  bj::object fields{
      {"model_name", json::toValue(m.ModelName)},
      {"remark", json::toValue(m.Remark)},
      {"version", version},
      {"status", m.Status},
      {"usage_conditions", freeForm(m.UsageConditions ? &*m.UsageConditions : nullptr)},
      {"metadata", freeForm(m.Metadata.empty() ? nullptr : &m.Metadata)}};
  if (isDeviceType(m.ModelType)) {
    fields["model_type"] = m.ModelType;
    fields["group_id"] = m.GroupID;
  }
  return fields;
}

std::vector<std::string_view> collectionsFor(std::string_view type) {
  if (type == domain::kModelTypeCondition) return {kConditionModels};
  if (type == domain::kModelTypeBaseClass) return {kBaseClasses};
  if (isDeviceType(type)) return {kDeviceModels};
  return {kMainCollections.begin(), kMainCollections.end()};
}

RecordFilter listFilter(std::string_view collection, const domain::ModelFilter& f) {
  RecordFilter filter;
  if (!f.Status.empty()) filter.text("status", f.Status);
  if (collection == kDeviceModels && !f.Type.empty()) filter.text("model_type", f.Type);
  return filter;
}

// The records of `collection` whose `field` holds `value`, oldest first.
platform::Result<std::vector<Record>> withValue(Client& client, const platform::Context& ctx,
                                                std::string_view collection, std::string_view field,
                                                std::string_view value) {
  return listMatching(client, ctx, collection, RecordFilter().text(field, value), kOldestFirst);
}

}  // namespace

std::string_view mainCollectionOf(std::string_view modelType) {
  if (modelType == domain::kModelTypeBaseClass) return kBaseClasses;
  if (modelType == domain::kModelTypeCondition) return kConditionModels;
  return kDeviceModels;
}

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
    if (m.ModelType.empty()) m.ModelType = domain::kModelTypeHost;
    m.GroupID = strVal(r, "group_id");
  } else if (collection == kBaseClasses) {
    m.ModelType = domain::kModelTypeBaseClass;
  } else {
    m.ModelType = domain::kModelTypeCondition;
  }
  return m;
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
  page.Total = static_cast<std::int64_t>(kept.size());
  auto window = domain::pageWindow(kept.size(), filter.Page, filter.PageSize);
  page.Items.assign(std::make_move_iterator(kept.begin() + window.begin),
                    std::make_move_iterator(kept.begin() + window.end));
  return page;
}

platform::Result<std::optional<domain::DeviceModel>> relationalModelRepository::FindConditionModel(
    const platform::Context& ctx, const std::string& name) {
  auto page = client_->List(ctx, kConditionModels, "", 1,
                            static_cast<std::int64_t>(kConditionModelWindow), {}, kOldestFirst);
  if (!page) {
    return platform::fail(page.error().wrap("relational: list " + std::string(kConditionModels)));
  }
  for (const auto& r : page->items) {
    auto names = strSlice(r, "model_name");
    if (names && !names->empty() && names->front() == name)
      return assembleModel(ctx, r, kConditionModels);
  }
  return std::nullopt;
}

platform::Result<domain::DeviceModel> relationalModelRepository::GetByID(
    const platform::Context& ctx, const std::string& id) {
  auto found = findModel(ctx, id);
  if (!found) return std::unexpected(found.error());
  return assembleModel(ctx, found->record, found->collection);
}

platform::Result<domain::DeviceModel> relationalModelRepository::Create(
    const platform::Context& ctx, const domain::DeviceModel& model) {
  std::string_view collection = mainCollectionOf(model.ModelType);
  auto rec = client_->Do(ctx, "POST", recordsPath(collection),
                         bj::value(mainFields(model, model.Version)));
  if (!rec) return platform::fail(rec.error().wrap("relational: create main"));
  std::string id = strVal(*rec, "id");
  disassemble(ctx, id, model);
  if (auto st = archiveContent(ctx, id, model.ModelType, model.ContentJSON, model.Version); !st)
    return platform::fail(st.error().wrap("relational: archive content"));
  return assembleModel(ctx, *rec, collection);
}

platform::Result<domain::DeviceModel> relationalModelRepository::Update(
    const platform::Context& ctx, const domain::DeviceModel& model) {
  std::string_view collection = mainCollectionOf(model.ModelType);
  std::int64_t version = raised(model.Version);
  auto rec = client_->Do(ctx, "PATCH", recordPath(collection, model.ModelID),
                         bj::value(mainFields(model, version)));
  if (!rec) return platform::fail(rec.error().wrap("relational: update main"));
  // Old parts that cannot be removed stay beside the new ones; the newest archive still wins.
  (void)deleteChildren(ctx, model.ModelID, collection);
  disassemble(ctx, model.ModelID, model);
  if (auto st = archiveContent(ctx, model.ModelID, model.ModelType, model.ContentJSON, version);
      !st)
    return platform::fail(st.error().wrap("relational: archive content"));
  return assembleModel(ctx, *rec, collection);
}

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
  if (auto st = deleteChildren(ctx, id, found->collection); !st)
    platform::logWarning("[relational] deleteChildren failed for " + id + ": " +
                         st.error().message());
  auto rec = client_->Do(ctx, "DELETE", recordPath(found->collection, id));
  if (!rec) return std::unexpected(rec.error());
  return {};
}

void relationalModelRepository::disassemble(const platform::Context& ctx,
                                            const std::string& modelId,
                                            const domain::DeviceModel& model) {
  disassembleModel(*client_, ctx, modelId, model);
}

platform::Result<relationalModelRepository::Found> relationalModelRepository::findModel(
    const platform::Context& ctx, const std::string& id) {
  for (std::string_view collection : kMainCollections) {
    auto rec = client_->Do(ctx, "GET", recordPath(collection, id));
    if (rec) return Found{collection, std::move(*rec)};
  }
  return platform::fail("relational: model " + id + " not found in any main table");
}

domain::DeviceModel relationalModelRepository::assembleModel(const platform::Context& ctx,
                                                             const Record& record,
                                                             std::string_view collection) {
  domain::DeviceModel m = mainFromRecord(record, collection);
  m.ContentJSON = loadArchivedContent(ctx, m.ModelID);
  return m;
}

platform::Status relationalModelRepository::archiveContent(const platform::Context& ctx,
                                                           const std::string& id,
                                                           const std::string& modelType,
                                                           const std::optional<bj::object>& content,
                                                           std::int64_t version) {
  if (!content) return platform::fail("archiveContent: content is nil for model " + id);
  auto text = json::toText(json::sortedKeys(*content));
  if (!text) return platform::fail(text.error().wrap("archiveContent marshal failed for " + id));
  bj::object fields{{"model_id", id},
                    {"model_type", modelType},
                    {"xml_content", std::move(*text)},
                    {"version", version}};
  auto rec = client_->Do(ctx, "POST", recordsPath(kArchive), bj::value(std::move(fields)));
  if (!rec) return platform::fail(rec.error().wrap("archiveContent create failed for " + id));
  return {};
}

std::optional<bj::object> relationalModelRepository::loadArchivedContent(
    const platform::Context& ctx, const std::string& id) {
  auto records = withValue(*client_, ctx, kArchive, "model_id", id);
  if (!records || records->empty()) return std::nullopt;
  const Record* newest = &records->front();
  for (const auto& r : *records) {
    if (intVal(r, "version") > intVal(*newest, "version")) newest = &r;
  }
  return jsonMap(*newest, "xml_content");
}

platform::Status relationalModelRepository::deleteChildren(const platform::Context& ctx,
                                                           const std::string& id,
                                                           std::string_view collection) {
  if (collection == kBaseClasses) return deleteBaseClassChildren(ctx, id);
  if (collection == kConditionModels) return deleteConditionChildren(ctx, id);
  return deleteDeviceChildren(ctx, id);
}

platform::Status relationalModelRepository::deleteDeviceChildren(const platform::Context& ctx,
                                                                 const std::string& id) {
  // Items, nodes and references hang below these records by their parent's id and are left
  // to the collections' own cascade.
  for (std::string_view collection :
       {"device_model_descriptions", "device_config_groups", "device_nodes_blocks"})
    deleteWhere(ctx, collection, "model_id", id);
  deleteWhere(ctx, kArchive, "model_id", id);
  return {};
}

platform::Status relationalModelRepository::deleteBaseClassChildren(const platform::Context& ctx,
                                                                    const std::string& id) {
  auto devices = withValue(*client_, ctx, "base_class_devices", "base_class_id", id);
  if (!devices) return std::unexpected(devices.error());
  for (const auto& device : *devices) {
    std::string deviceId = strVal(device, "id");
    deleteWhere(ctx, "base_class_attributes", "device_id", deviceId);
    deleteWhere(ctx, "base_class_events", "device_id", deviceId);
    auto methods = withValue(*client_, ctx, "base_class_methods", "device_id", deviceId);
    for (const auto& method : methods.value_or(std::vector<Record>{})) {
      deleteWhere(ctx, "base_class_method_params", "method_id", strVal(method, "id"));
      deleteRecord(ctx, "base_class_methods", method);
    }
    deleteRecord(ctx, "base_class_devices", device);
  }
  deleteWhere(ctx, kArchive, "model_id", id);
  return {};
}

platform::Status relationalModelRepository::deleteConditionChildren(const platform::Context& ctx,
                                                                    const std::string& id) {
  auto items = withValue(*client_, ctx, "condition_items", "condition_id", id);
  if (!items) return std::unexpected(items.error());
  for (const auto& item : *items) deleteRecord(ctx, "condition_items", item);
  deleteWhere(ctx, kArchive, "model_id", id);
  return {};
}

void relationalModelRepository::deleteWhere(const platform::Context& ctx,
                                            std::string_view collection, std::string_view field,
                                            const std::string& value) {
  auto records = withValue(*client_, ctx, collection, field, value);
  if (!records) return;
  for (const auto& r : *records) deleteRecord(ctx, collection, r);
}

void relationalModelRepository::deleteRecord(const platform::Context& ctx,
                                             std::string_view collection, const Record& r) {
  (void)client_->Do(ctx, "DELETE", recordPath(collection, strVal(r, "id")));
}

}  // namespace pocketbase
