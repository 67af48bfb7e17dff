/*
 * Writes a configuration as compact JSON by appending to one string, top down: appendConfigText
 * writes the top-level members, writeList walks the devices, the events and the lists they hold,
 * and the writeItem overload for the element type writes each element. An ObjectText closes its
 * object when destroyed, so the text is complete only after the function has returned. The first
 * failing status is passed up unchanged and leaves a partial text behind. Because the digest
 * hashes these bytes, member order, omissions and null handling are part of the format.
 */
#include "internal/domain/config_text.h"

#include <algorithm>
#include <vector>

#include "internal/platform/json_text.h"

namespace domain {

namespace json = platform::json;

namespace {

using json::ObjectText;

// The lambda in writeList finds these by ordinary lookup at the point of its definition.
// Argument-dependent lookup does not reach into the unnamed namespace, so an overload for a new
// element type must be declared here, above the template, or it will not be found.
platform::Status writeItem(std::string& out, const std::string& s);
platform::Status writeItem(std::string& out, const InputLoop& loop);
platform::Status writeItem(std::string& out, const OutputLoop& loop);
platform::Status writeItem(std::string& out, const ConfigDevice& device);
platform::Status writeItem(std::string& out, const SceneAction& action);
platform::Status writeItem(std::string& out, const SceneCard& card);
platform::Status writeItem(std::string& out, const ConfigEvent& event);

// A list that was never set is null.
template <class T>
platform::Status writeList(std::string& out, const std::optional<std::vector<T>>& list) {
  return json::writeList(out, list,
                         [](std::string& o, const auto& item) { return writeItem(o, item); });
}

platform::Status writeItem(std::string& out, const std::string& s) {
  json::writeString(out, s);
  return {};
}

platform::Status writeItem(std::string& out, const InputLoop& loop) {
  ObjectText o(out);
  o.integer("loopAddr", loop.LoopAddr);
  o.text("name", loop.Name);
  o.text("alias", loop.Alias);
  o.text("type", loop.Type);
  o.integer("devType", loop.DevType);
  if (auto st = writeList(o.key("baseClasses"), loop.BaseClasses); !st) return st;
  o.textNonEmpty("ioType", loop.IOType);
  o.boolean("locked", loop.Locked);
  return {};
}

platform::Status writeItem(std::string& out, const OutputLoop& loop) {
  ObjectText o(out);
  o.integer("loopAddr", loop.LoopAddr);
  o.text("name", loop.Name);
  o.text("alias", loop.Alias);
  o.text("deviceName", loop.DeviceName);
  o.text("blockName", loop.BlockName);
  o.text("type", loop.Type);
  o.integer("devType", loop.DevType);
  if (auto st = writeList(o.key("baseClasses"), loop.BaseClasses); !st) return st;
  o.textNonEmpty("ioType", loop.IOType);
  return {};
}

platform::Status writeItem(std::string& out, const ConfigDevice& device) {
  ObjectText o(out);
  o.text("deviceId", device.DeviceID);
  o.text("name", device.Name);
  o.text("kind", device.Kind);
  o.text("modelId", device.ModelID);
  o.integer("deviceType", device.DeviceType);
  if (auto st = writeList(o.key("inputLoops"), device.InputLoops); !st) return st;
  if (auto st = writeList(o.key("outputLoops"), device.OutputLoops); !st) return st;
  o.textNonEmpty("baseClassModel", device.BaseClassModel);
  o.textNonEmpty("conditionModel", device.ConditionModel);
  // Left out only when unset: an address of 0 that was set is still written.
  if (device.DeviceAddr) o.integer("deviceAddr", *device.DeviceAddr);
  return {};
}

// A free-form object with its keys sorted by byte value. Scalars are written in place; only
// nested containers (rare in parameters) go through a sorted copy.
platform::Status writeFreeForm(std::string& out, const std::optional<bj::object>& object) {
  // An unset object gives null and an empty one gives {}, two different texts and so two different
  // digest inputs.
  if (!object) {
    out += "null";
    return {};
  }
  // Sorts pointers, so the values are not copied and the object keeps its own order. The keys b, a
  // and B come out as B, a, b, since upper-case letters have lower byte values.
  std::vector<const bj::key_value_pair*> members;
  members.reserve(object->size());
  for (const auto& kv : *object) members.push_back(&kv);
  std::sort(members.begin(), members.end(),
            [](const auto* a, const auto* b) { return a->key() < b->key(); });
  out += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    json::writeString(out, members[i]->key());
    out += ':';
    const bj::value& v = members[i]->value();
    auto st = v.is_structured() ? json::write(out, json::sortedKeys(v)) : json::write(out, v);
    if (!st) return st;
  }
  out += '}';
  return {};
}

platform::Status writeItem(std::string& out, const SceneAction& action) {
  ObjectText o(out);
  o.text("id", action.ID);
  o.text("method", action.Method);
  if (auto st = writeFreeForm(o.key("params"), action.Params); !st) return st;
  o.text("outputLoop", action.OutputLoop);
  o.text("outputDevice", action.OutputDevice);
  o.textNonEmpty("outputTermId", action.OutputTermID);
  return {};
}

platform::Status writeItem(std::string& out, const SceneCard& card) {
  ObjectText o(out);
  o.text("id", card.ID);
  o.boolean("enabled", card.Enabled);
  o.integer("sceneNo", card.SceneNo);
  o.integer("compileNo", card.CompileNo);
  o.text("alias", card.Alias);
  o.text("execMode", card.ExecMode);
  o.integer("conditionMask", card.ConditionMask);
  // The list is written while the return value is computed, before o is destroyed, so the closing
  // brace follows it.
  return writeList(o.key("actions"), card.Actions);
}

platform::Status writeItem(std::string& out, const ConfigEvent& event) {
  ObjectText o(out);
  o.text("id", event.ID);
  o.textNonEmpty("deviceId", event.DeviceID);
  o.integer("loopAddr", event.LoopAddr);
  o.text("eventType", event.EventType);
  return writeList(o.key("scenes"), event.Scenes);
}

// False for an unset list and for an empty one alike, so both leave the key out, whereas an unset
// devices or events list is written as null.
template <class T>
bool hasItems(const std::optional<std::vector<T>>& list) {
  return list && !list->empty();
}

}  // namespace

platform::Status appendConfigText(std::string& out, const ConfigData& config) {
  ObjectText o(out);
  // An id of 0 leaves its key out, while version is written even at 0.
  if (config.HotelID != 0) o.integer("hotelId", config.HotelID);
  if (config.RoomTypeID != 0) o.integer("roomTypeId", config.RoomTypeID);
  o.integer("version", config.Version);
  if (auto st = writeList(o.key("devices"), config.Devices); !st) return st;
  if (auto st = writeList(o.key("events"), config.Events); !st) return st;
  // The custom lists are small and never compiled: written through their records' own JSON.
  if (hasItems(config.CustomGroups)) {
    if (auto st = json::write(o.key("customGroups"), json::toValue(*config.CustomGroups)); !st)
      return st;
  }
  if (hasItems(config.CustomAliasTerms)) {
    if (auto st = json::write(o.key("customAliasTerms"), json::toValue(*config.CustomAliasTerms));
        !st)
      return st;
  }
  return {};
}

}  // namespace domain
