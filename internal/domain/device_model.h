#pragma once

// A device model of the catalogue (host, peripheral, base class or condition model), as the
// API, the model stores and the data file "models.json" exchange it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/shared_text.h"
#include "internal/platform/json.h"

namespace domain {

// The four model types.
inline constexpr const char* kModelTypeHost = "host";
inline constexpr const char* kModelTypePeripheral = "peripheral";
inline constexpr const char* kModelTypeBaseClass = "base_class";
inline constexpr const char* kModelTypeCondition = "condition";

// The deepest nesting of a device model: elements of its XML file (real models nest about five
// deep), and levels of objects and lists in its contentJson, where each element takes at most
// an object and a list level, and its anchored texts one more.
inline constexpr std::size_t kMaxModelElementDepth = 32;
inline constexpr std::size_t kMaxModelContentDepth = 2 * kMaxModelElementDepth + 1;

struct DeviceModel {
  std::string ModelID;  // "modelId"
  // "modelName": as written by the import, the display name and the anchor of its term.
  std::optional<std::vector<std::string>> ModelName;
  // "remark": as written by the import, the remark and the anchor of its term.
  std::optional<std::vector<std::string>> Remark;
  std::string ModelType;     // "modelType"
  std::string GroupID;       // "groupId", omitted when empty
  std::int64_t Version = 0;  // "version"
  std::string Status;        // "status"
  // "contentJson": the model's JSON tree, null when absent; written with sorted keys.
  std::optional<platform::json::bj::object> ContentJSON;
  // "usageConditions": free-form, null when absent; written with sorted keys.
  std::optional<platform::json::bj::object> UsageConditions;
  std::string UpdatedAt;  // "updatedAt"
  // "metadata": free-form, omitted when empty; written with sorted keys.
  platform::json::bj::object Metadata;
  // The whole model as appendJson writes it, lent by a store that keeps each model as that
  // text, in place of ContentJSON: only appendJson reads it.
  SharedText JSONText = {};
};

platform::json::bj::value toJson(const DeviceModel& m);
// Appends the text of toJson(m) without building it, or JSONText when set. Fails only when a
// free-form value holds a number JSON cannot carry.
platform::Status appendJson(std::string& out, const DeviceModel& m);
// Keys match ignoring letter case; `contentJson`, `usageConditions` and `metadata` must be
// objects (or null, which leaves them as they are).
platform::Status decodeJson(const platform::json::bj::value& v, DeviceModel& m);

// Whether the model's contentJson nests at most kMaxModelContentDepth levels deep.
bool contentWithinDepth(const DeviceModel& m);

}  // namespace domain
