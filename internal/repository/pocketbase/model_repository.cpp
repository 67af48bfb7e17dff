/*
 * Stores device models as records and reads them back, with fieldsOf and toModel as the two
 * directions of the mapping. Listing lets the server narrow by type and status, then matches and
 * pages in memory. Updates, status changes and deletes go through repeatableChange, while creation
 * uses createOnce. Most errors pass through as they came; only an update gives the not-found
 * answer a named error of its own.
 */
#include "internal/repository/pocketbase/model_repository.h"

#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kModels = "models";

// A missing object is sent as null, while an empty one is sent as {}, so the two stay distinct in
// the request.
bj::value jsonOrNull(const std::optional<bj::object>& o) {
  if (!o) return nullptr;
  return *o;
}

// No list becomes null and an empty list becomes [], as with jsonOrNull.
bj::value textList(const std::optional<std::vector<std::string>>& list) {
  if (!list) return nullptr;
  bj::array a;
  a.reserve(list->size());
  for (const auto& s : *list) a.emplace_back(s);
  return a;
}

// The version is a parameter of its own because Create sends the model's version and Update the
// one after it. Metadata cannot be missing in the domain type, so here it is the empty map that is
// sent as null.
bj::value fieldsOf(const domain::DeviceModel& m, std::int64_t version) {
  return bj::object{{"model_name", textList(m.ModelName)},
                    {"remark", textList(m.Remark)},
                    {"model_type", m.ModelType},
                    {"group_id", m.GroupID},
                    {"version", version},
                    {"status", m.Status},
                    {"content_json", jsonOrNull(m.ContentJSON)},
                    {"usage_conditions", jsonOrNull(m.UsageConditions)},
                    {"metadata", m.Metadata.empty() ? bj::value(nullptr) : bj::value(m.Metadata)}};
}

// Reduces an answer to success or its error, for calls whose record is of no interest.
platform::Status done(const platform::Result<Record>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace

domain::DeviceModel toModel(const Record& r) {
  domain::DeviceModel m;
  m.ModelID = strVal(r, "id");
  m.ModelName = strSlice(r, "model_name");
  m.Remark = strSlice(r, "remark");
  m.ModelType = strVal(r, "model_type");
  m.GroupID = strVal(r, "group_id");
  m.Version = intVal(r, "version");
  m.Status = strVal(r, "status");
  m.ContentJSON = jsonMap(r, "content_json");
  m.UsageConditions = jsonMap(r, "usage_conditions");
  // Metadata is a plain map, so without a stored one it keeps its empty default.
  if (auto metadata = jsonMap(r, "metadata")) m.Metadata = std::move(*metadata);
  m.UpdatedAt = strVal(r, "updated");
  return m;
}

platform::Result<domain::ModelPage> modelRepository::List(const platform::Context& ctx,
                                                          const domain::ModelFilter& filter) {
  // Only type and status go to the server. The matcher below gets the complete filter and decides
  // on the converted models, so a page cannot be cut before it has run.
  RecordFilter expr;
  if (!filter.Type.empty()) expr.text("model_type", filter.Type);
  if (!filter.Status.empty()) expr.text("status", filter.Status);
  auto records = listMatching(*client_, ctx, kModels, expr, kOldestFirst);
  if (!records) return std::unexpected(records.error());

  domain::ModelMatcher matches(filter);
  std::vector<domain::DeviceModel> kept;
  for (const auto& r : *records) {
    domain::DeviceModel m = toModel(r);
    if (matches(m)) kept.push_back(std::move(m));
  }
  auto window = domain::pageWindow(kept.size(), filter.Page, filter.PageSize);
  domain::ModelPage page;
  // Total counts all matches, not the page: with 45 matches and a window of 20, Total is 45 and
  // Items holds 20.
  page.Total = static_cast<std::int64_t>(kept.size());
  // The models are moved out of kept, which is not read again; the window's bounds must lie within
  // its size.
  page.Items.assign(std::make_move_iterator(kept.begin() + window.begin),
                    std::make_move_iterator(kept.begin() + window.end));
  return page;
}

platform::Result<domain::DeviceModel> modelRepository::GetByID(const platform::Context& ctx,
                                                               const std::string& id) {
  auto rec = client_->Do(ctx, "GET", recordPath(kModels, id));
  // A missing record comes back as the client's own error here, not as ErrModelNotFound as in
  // Update.
  if (!rec) return std::unexpected(rec.error());
  return toModel(*rec);
}

platform::Result<domain::DeviceModel> modelRepository::Create(const platform::Context& ctx,
                                                              const domain::DeviceModel& model) {
  auto rec = createOnce(*client_, ctx, kModels, fieldsOf(model, model.Version).as_object());
  if (!rec) return std::unexpected(rec.error());
  return toModel(*rec);
}

platform::Result<domain::DeviceModel> modelRepository::Update(const platform::Context& ctx,
                                                              const domain::DeviceModel& model) {
  // Every field set to a value, the version too: a repeat after a lost answer changes nothing.
  auto rec = repeatableChange(*client_, ctx, "PATCH", recordPath(kModels, model.ModelID),
                              fieldsOf(model, model.Version + 1));
  // Not-found is tested before the general case, so callers can tell it by ErrModelNotFound while
  // the server's message is kept as its text. The version sent is counted from the argument: a
  // model passed with version 4 is stored with 5.
  if (!rec && isNotFound(rec.error()))
    return platform::fail(repository::ErrModelNotFound.withText(rec.error().message()));
  if (!rec) return std::unexpected(rec.error());
  return toModel(*rec);
}

platform::Status modelRepository::SetStatus(const platform::Context& ctx, const std::string& id,
                                            const std::string& status) {
  // Only the status is sent, so this request leaves the version as it is, unlike Update.
  return done(repeatableChange(*client_, ctx, "PATCH", recordPath(kModels, id),
                               bj::value(bj::object{{"status", status}})));
}

platform::Result<std::optional<domain::DeviceModel>> modelRepository::FindConditionModel(
    const platform::Context& ctx, const std::string& name) {
  // One page of at most kConditionModelWindow records is searched, and the first match in its
  // order wins. A model beyond that page counts as not found.
  auto page = client_->List(ctx, kModels,
                            RecordFilter().text("model_type", domain::kModelTypeCondition).expr(),
                            1, static_cast<std::int64_t>(kConditionModelWindow), {}, kOldestFirst);
  if (!page) return std::unexpected(page.error());
  for (const auto& r : page->items) {
    auto names = strSlice(r, "model_name");
    // Only the first name is compared: ["Night", "i18n_night"] is found by "Night" but not by
    // "i18n_night". The tests before front() guard against a missing or empty list.
    if (names && !names->empty() && names->front() == name) return toModel(r);
  }
  // No match is a success without a value, so callers must check the optional as well as the
  // result.
  return std::nullopt;
}

platform::Status modelRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return done(repeatableChange(*client_, ctx, "DELETE", recordPath(kModels, id)));
}

}  // namespace pocketbase
