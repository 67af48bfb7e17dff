/*
 * Translates between configuration templates and PocketBase records, and hands each repository
 * call to records_, which is built with the client, the collection name and toConfigTemplate as
 * its record converter. Reads go through that converter, and the two listings differ only in the
 * status they ask for. Create works the other way: it adjusts a copy of the template, turns it
 * into fields and submits these with the id beside them. Approve and Reject touch nothing but the
 * status, so the two converters must agree on field names.
 */
#include "internal/repository/pocketbase/config_template_repository.h"

#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "config_templates";

bj::value fieldsOf(const domain::ConfigTemplate& t) {
  bj::object fields{{"name", t.Name},
                    {"en_us", t.EnUS},
                    {"anchor", t.Anchor},
                    {"term_id", t.TermID},
                    {"status", t.Status}};
  // With no object there is no "config" key at all, rather than a null one.
  if (t.Config.isObject()) fields.emplace("config", platform::json::toValue(t.Config));
  return fields;
}

}  // namespace

domain::ConfigTemplate toConfigTemplate(const Record& r) {
  domain::ConfigTemplate t;
  t.ID = strVal(r, "id");
  t.Name = strVal(r, "name");
  t.EnUS = strVal(r, "en_us");
  t.Anchor = strVal(r, "anchor");
  t.TermID = strVal(r, "term_id");
  t.Status = strVal(r, "status");
  t.Published = t.Status == domain::kTemplateApproved;
  // An object, or a text holding one, kept as its text (white space removed).
  if (const bj::value* config = r.if_contains("config")) {
    platform::json::RawJson raw;
    (void)platform::json::decodeInto(*config, raw);
    // A leading quote means the field held a JSON string. Parsing it undoes the escapes:
    // "{\"a\":1}" becomes {"a":1}, which is then read as JSON itself. Only one level is unwrapped,
    // so a string inside a string ends up unset.
    if (raw.text().starts_with('"')) {
      auto text = platform::json::parse(raw.text());
      raw = {};
      if (text && text->is_string()) {
        auto inner = platform::json::RawJson::fromText(text->get_string());
        if (inner) raw = std::move(*inner);
      }
    }
    // Decode failures above are ignored because this test decides: arrays, numbers, null and
    // unreadable text leave Config at its default.
    if (raw.isObject()) t.Config = std::move(raw);
  }
  return t;
}

configTemplateRepository::configTemplateRepository(std::shared_ptr<Client> client)
    : records_(std::move(client), kCollection, toConfigTemplate) {}

platform::Result<std::vector<domain::ConfigTemplate>> configTemplateRepository::List(
    const platform::Context& ctx) {
  return records_.withStatus(ctx, domain::kTemplateApproved);
}

platform::Result<std::vector<domain::ConfigTemplate>> configTemplateRepository::ListPending(
    const platform::Context& ctx) {
  return records_.withStatus(ctx, domain::kTemplatePending);
}

platform::Result<domain::ConfigTemplate> configTemplateRepository::Create(
    const platform::Context& ctx, const domain::ConfigTemplate& tpl) {
  domain::ConfigTemplate t = tpl;
  // Set before fieldsOf reads the copy, so a status chosen by the caller never reaches the server.
  t.Status = domain::kTemplatePending;
  t.Published = false;
  return records_.submit(ctx, t.ID, fieldsOf(t));
}

platform::Result<domain::ConfigTemplate> configTemplateRepository::Approve(
    const platform::Context& ctx, const std::string& id) {
  return records_.setStatus(ctx, id, domain::kTemplateApproved);
}

platform::Result<domain::ConfigTemplate> configTemplateRepository::Reject(
    const platform::Context& ctx, const std::string& id) {
  return records_.setStatus(ctx, id, domain::kTemplateRejected);
}

platform::Status configTemplateRepository::Delete(const platform::Context& ctx,
                                                  const std::string& id) {
  return records_.remove(ctx, id);
}

}  // namespace pocketbase
