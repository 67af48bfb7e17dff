#include "internal/domain/device_model.h"

namespace domain {

namespace json = platform::json;
namespace bj = json::bj;

namespace {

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

bool contentWithinDepth(const DeviceModel& m) {
  return !m.ContentJSON || platform::json::withinDepth(*m.ContentJSON, kMaxModelContentDepth);
}

}  // namespace domain
