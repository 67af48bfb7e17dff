/*
 * Converts device models to and from JSON, through a value tree in toJson and straight to text in
 * appendJson. Both write the same members in the same order and sort the free-form objects by key,
 * so a member added to one must be added to the other and to decodeJson.
 */
#include "internal/domain/device_model.h"

#include "internal/platform/json_text.h"

namespace domain {

namespace json = platform::json;
namespace bj = json::bj;

namespace {

// An unset object keeps its key with a null, unlike metadata, whose key is dropped when empty.
bj::value sortedOrNull(const std::optional<bj::object>& o) {
  if (!o) return nullptr;
  return json::sortedKeys(*o);
}

}  // namespace

bj::value toJson(const DeviceModel& m) {
  json::ObjectBuilder b;
  b.add("modelId", m.ModelID)
      .add("modelName", m.ModelName)
      .add("remark", m.Remark)
      .add("modelType", m.ModelType)
      .addNonEmpty("groupId", m.GroupID)
      .add("version", m.Version)
      .add("status", m.Status)
      .add("contentJson", sortedOrNull(m.ContentJSON))
      .add("usageConditions", sortedOrNull(m.UsageConditions))
      .add("updatedAt", m.UpdatedAt);
  if (!m.Metadata.empty()) b.add("metadata", json::sortedKeys(m.Metadata));
  return b;
}

platform::Status appendJson(std::string& out, const DeviceModel& m) {
  // A model that carries ready text is answered with that text unchanged: fields edited afterwards
  // do not show unless the text is dropped first.
  if (m.JSONText) {
    out += *m.JSONText.Text;
    return {};
  }
  json::ObjectText o(out);
  const auto texts = [](std::string& to, const std::string& s) -> platform::Status {
    json::writeString(to, s);
    return {};
  };
  // The last return names platform::Status so that both paths deduce one return type; a bare {}
  // would not compile.
  const auto freeForm = [](std::string& to, const std::optional<bj::object>& v) {
    if (v) return json::writeSorted(to, *v);
    to += "null";
    return platform::Status{};
  };
  o.text("modelId", m.ModelID);
  if (auto st = json::writeList(o.key("modelName"), m.ModelName, texts); !st) return st;
  if (auto st = json::writeList(o.key("remark"), m.Remark, texts); !st) return st;
  o.text("modelType", m.ModelType);
  o.textNonEmpty("groupId", m.GroupID);
  o.integer("version", m.Version);
  o.text("status", m.Status);
  if (auto st = freeForm(o.key("contentJson"), m.ContentJSON); !st) return st;
  if (auto st = freeForm(o.key("usageConditions"), m.UsageConditions); !st) return st;
  o.text("updatedAt", m.UpdatedAt);
  if (!m.Metadata.empty())
    if (auto st = json::writeSorted(o.key("metadata"), m.Metadata); !st) return st;
  return {};
}

platform::Status decodeJson(const bj::value& v, DeviceModel& m) {
  return json::Fields()
      .add("modelId", m.ModelID)
      .add("modelName", m.ModelName)
      .add("remark", m.Remark)
      .add("modelType", m.ModelType)
      .add("groupId", m.GroupID)
      .add("version", m.Version)
      .add("status", m.Status)
      .add("contentJson", m.ContentJSON)
      .add("usageConditions", m.UsageConditions)
      .add("updatedAt", m.UpdatedAt)
      .add("metadata", m.Metadata)
      .decode(v);
}

// Measures ContentJSON alone; a model without content passes.
bool contentWithinDepth(const DeviceModel& m) {
  return !m.ContentJSON || platform::json::withinDepth(*m.ContentJSON, kMaxModelContentDepth);
}

}  // namespace domain
