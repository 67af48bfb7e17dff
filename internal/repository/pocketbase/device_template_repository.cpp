/*
 * Stores device templates as PocketBase records, with their loops, events and loop groups as JSON
 * array fields. Calls pass through records_, which receives toDeviceTemplate at construction to
 * turn records into templates. Create runs the opposite conversion, fieldsOf, on an adjusted copy
 * and submits the result together with the id. Listing and moderation differ only in the status
 * constant they pass on. A field added to one converter needs its counterpart in the other, or it
 * is lost on the way in or out.
 */
#include "internal/repository/pocketbase/device_template_repository.h"

#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

// A view of a literal, so it stays valid however long records_ lives.
constexpr std::string_view kCollection = "device_templates";

// The objects of a JSON array field read as a typed list; unset when there are none or they
// do not decode.
template <class T>
std::optional<std::vector<T>> objectList(const Record& r, std::string_view field) {
  // A missing field and one that is not an array, null included, both end here as unset.
  auto it = r.find(field);
  if (it == r.end() || !it->value().is_array()) return std::nullopt;
  std::vector<Record> objects;
  for (const auto& e : it->value().get_array()) {
    // Elements of other kinds are skipped without an error: [1, {"x":2}, null] yields one object.
    if (e.is_object()) objects.push_back(e.get_object());
  }
  // An empty array therefore reads the same as a missing field; callers cannot tell the two apart.
  if (objects.empty()) return std::nullopt;
  return decodeJSONSlice<T>(objects);
}

// The id is left out, since Create passes it to submit separately. All four lists are always among
// the fields, even when unset, and Published is not, since reading derives it from the status.
bj::value fieldsOf(const domain::DeviceTemplate& t) {
  using platform::json::toValue;
  return bj::object{{"device_id", t.DeviceID},
                    {"device_name", t.DeviceName},
                    {"model_id", t.ModelID},
                    {"name", t.Name},
                    {"en_us", t.EnUS},
                    {"anchor", t.Anchor},
                    {"term_id", t.TermID},
                    {"status", t.Status},
                    {"input_loops", toValue(t.InputLoops)},
                    {"output_loops", toValue(t.OutputLoops)},
                    {"events", toValue(t.Events)},
                    {"loop_groups", toValue(t.LoopGroups)}};
}

}  // namespace

domain::DeviceTemplate toDeviceTemplate(const Record& r) {
  domain::DeviceTemplate t;
  t.ID = strVal(r, "id");
  t.DeviceID = strVal(r, "device_id");
  t.DeviceName = strVal(r, "device_name");
  t.ModelID = strVal(r, "model_id");
  t.Name = strVal(r, "name");
  t.EnUS = strVal(r, "en_us");
  t.Anchor = strVal(r, "anchor");
  t.TermID = strVal(r, "term_id");
  t.Status = strVal(r, "status");
  // Derived anew on every read, so any status other than the approved one, an empty text included,
  // gives false.
  t.Published = t.Status == domain::kTemplateApproved;
  t.InputLoops = objectList<domain::DeviceTemplateInputLoop>(r, "input_loops");
  t.OutputLoops = objectList<domain::DeviceTemplateOutputLoop>(r, "output_loops");
  t.Events = objectList<domain::ConfigEvent>(r, "events");
  t.LoopGroups = objectList<domain::DeviceTemplateLoopGroup>(r, "loop_groups");
  return t;
}

deviceTemplateRepository::deviceTemplateRepository(std::shared_ptr<Client> client)
    : records_(std::move(client), kCollection, toDeviceTemplate) {}

platform::Result<std::vector<domain::DeviceTemplate>> deviceTemplateRepository::List(
    const platform::Context& ctx) {
  return records_.withStatus(ctx, domain::kTemplateApproved);
}

platform::Result<std::vector<domain::DeviceTemplate>> deviceTemplateRepository::ListPending(
    const platform::Context& ctx) {
  return records_.withStatus(ctx, domain::kTemplatePending);
}

platform::Result<domain::DeviceTemplate> deviceTemplateRepository::Create(
    const platform::Context& ctx, const domain::DeviceTemplate& tpl) {
  domain::DeviceTemplate t = tpl;
  // Only an empty device id gets this placeholder; other empty texts are sent as they are. The
  // change is made on the copy, so the caller's template keeps its empty id.
  if (t.DeviceID.empty()) t.DeviceID = "unknown";
  // Overrides the caller's status before the fields are built, so a new submission appears in
  // ListPending and not in List until it is approved.
  t.Status = domain::kTemplatePending;
  t.Published = false;
  return records_.submit(ctx, t.ID, fieldsOf(t));
}

platform::Result<domain::DeviceTemplate> deviceTemplateRepository::Approve(
    const platform::Context& ctx, const std::string& id) {
  return records_.setStatus(ctx, id, domain::kTemplateApproved);
}

platform::Result<domain::DeviceTemplate> deviceTemplateRepository::Reject(
    const platform::Context& ctx, const std::string& id) {
  return records_.setStatus(ctx, id, domain::kTemplateRejected);
}

platform::Status deviceTemplateRepository::Delete(const platform::Context& ctx,
                                                  const std::string& id) {
  return records_.remove(ctx, id);
}

}  // namespace pocketbase
