/*
 * Converts the import records to JSON, and the publish request also back from it. The writer and
 * the decoder of that request list the same key names separately, so a key changed in one must be
 * changed in the other.
 */
#include "internal/service/model_import_records.h"

namespace service {

namespace json = platform::json;

// Only the metadata is reordered by key; the text fields keep the order they have in the record.
bj::value toJson(const ImportPrepare& p) {
  return json::ObjectBuilder()
      .add("modelType", p.ModelType)
      .add("meta", json::sortedKeys(p.Meta))
      .add("textFields", p.TextFields)
      .add("fieldCount", p.FieldCount);
}

bj::value toJson(const ImportMatchResult& r) {
  return json::ObjectBuilder()
      .add("xml", r.XML)
      .add("mappings", r.Mappings)
      .add("matched", r.Matched)
      .add("created", r.Created);
}

bj::value toJson(const ImportPublishRequest& r) {
  // Stays null when the request has no conditions, which keeps that case apart from an empty
  // object.
  bj::value usage = nullptr;
  if (r.UsageConditions) usage = json::sortedKeys(*r.UsageConditions);
  return json::ObjectBuilder()
      .add("xml", r.XML)
      .add("modelName", r.ModelName)
      .addNonEmpty("modelNameEn", r.ModelNameEn)
      .add("remark", r.Remark)
      .addNonEmpty("remarkEn", r.RemarkEn)
      .add("version", r.Version)
      .add("groupId", r.GroupID)
      .add("usageConditions", usage);
}

platform::Status decodeJson(const bj::value& v, ImportPublishRequest& r) {
  return json::Fields()
      .add("xml", r.XML)
      .add("modelName", r.ModelName)
      .add("modelNameEn", r.ModelNameEn)
      .add("remark", r.Remark)
      .add("remarkEn", r.RemarkEn)
      .add("version", r.Version)
      .add("groupId", r.GroupID)
      .add("usageConditions", r.UsageConditions)
      .decode(v);
}

}  // namespace service
