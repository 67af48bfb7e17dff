/*
 * Maps the records of a room configuration to JSON and back. Each toJson builds an object in the
 * order of its add calls, and nested records are converted by their own overloads, from the save
 * request down to the loops and scene actions. Each jsonFields does the reverse: it returns a
 * table that ties keys to the members of the record passed in, and a decoder fills the record
 * through it later. A key has to be spelled the same in both functions, or a saved value would not
 * come back.
 */
#include "internal/domain/room_config.h"

#include <cmath>

namespace domain {

namespace json = platform::json;

namespace {

// An unsigned 64-bit field over its whole range (the shared integer reader stops at the
// signed maximum, which would refuse condition masks with the top bit set).
platform::Status decodeUint64(const bj::value& v, std::uint64_t& out) {
  // The same number can be held in different ways, so each kind is handled: 9223372036854775808
  // fits only the unsigned or the double form, while a small number such as 5 may well arrive as
  // signed.
  if (v.is_uint64()) {
    out = v.get_uint64();
    return {};
  }
  if (v.is_int64()) {
    if (v.get_int64() < 0)
      return platform::fail(json::ErrDecode.withText("json: number out of range"));
    out = static_cast<std::uint64_t>(v.get_int64());
    return {};
  }
  if (v.is_double()) {
    // A whole number written as 1e3 can arrive as a double. It is accepted as 1000, while 2.5
    // differs from its truncated value and fails; so does NaN, which equals nothing.
    double d = v.get_double();
    if (d != std::trunc(d))
      return platform::fail(json::ErrDecode.withText("json: number has a fraction"));
    // The limit is 2^64, which a double holds exactly; the largest 64-bit value, one less, would
    // round up to it, hence >= rather than >. The check must come before the cast, which is
    // undefined for values out of range, and it also stops infinity.
    if (d < 0 || d >= 18446744073709551616.0)
      return platform::fail(json::ErrDecode.withText("json: number out of range"));
    out = static_cast<std::uint64_t>(d);
    return {};
  }
  return platform::fail(json::typeError("integer", v));
}

template <class T>
bool hasItems(const std::optional<std::vector<T>>& list) {
  // Unset and empty lists give the same answer, so a list left out by this test reads back into a
  // new record as unset, even if it was set and empty.
  return list && !list->empty();
}

}  // namespace

bj::value toJson(const InputLoop& loop) {
  // `locked` is written even when false; only an empty ioType is left out.
  return json::ObjectBuilder()
      .add("loopAddr", loop.LoopAddr)
      .add("name", loop.Name)
      .add("alias", loop.Alias)
      .add("type", loop.Type)
      .add("devType", loop.DevType)
      .add("baseClasses", loop.BaseClasses)
      .addNonEmpty("ioType", loop.IOType)
      .add("locked", loop.Locked);
}

bj::value toJson(const OutputLoop& loop) {
  return json::ObjectBuilder()
      .add("loopAddr", loop.LoopAddr)
      .add("name", loop.Name)
      .add("alias", loop.Alias)
      .add("deviceName", loop.DeviceName)
      .add("blockName", loop.BlockName)
      .add("type", loop.Type)
      .add("devType", loop.DevType)
      .add("baseClasses", loop.BaseClasses)
      .addNonEmpty("ioType", loop.IOType);
}

bj::value toJson(const ConfigDevice& device) {
  // The address is left out by absence and not by value: a set address of 0 is still written,
  // because leaving it out would make the device's position count as its address.
  return json::ObjectBuilder()
      .add("deviceId", device.DeviceID)
      .add("name", device.Name)
      .add("kind", device.Kind)
      .add("modelId", device.ModelID)
      .add("deviceType", device.DeviceType)
      .add("inputLoops", device.InputLoops)
      .add("outputLoops", device.OutputLoops)
      .addNonEmpty("baseClassModel", device.BaseClassModel)
      .addNonEmpty("conditionModel", device.ConditionModel)
      .addIf(device.DeviceAddr.has_value(), "deviceAddr", device.DeviceAddr);
}

bj::value toJson(const SceneAction& action) {
  // Params pass through freeFormJson, so their keys go out sorted and absent params become null,
  // whereas the action's own keys keep the order given here.
  return json::ObjectBuilder()
      .add("id", action.ID)
      .add("method", action.Method)
      .add("params", freeFormJson(action.Params))
      .add("outputLoop", action.OutputLoop)
      .add("outputDevice", action.OutputDevice)
      .addNonEmpty("outputTermId", action.OutputTermID);
}

bj::value toJson(const SceneCard& card) {
  // Both numbers are written as stored, even a compileNo of 0; choosing between it and sceneNo is
  // left to the reader of the card.
  return json::ObjectBuilder()
      .add("id", card.ID)
      .add("enabled", card.Enabled)
      .add("sceneNo", card.SceneNo)
      .add("compileNo", card.CompileNo)
      .add("alias", card.Alias)
      .add("execMode", card.ExecMode)
      .add("conditionMask", card.ConditionMask)
      .add("actions", card.Actions);
}

bj::value toJson(const ConfigEvent& event) {
  return json::ObjectBuilder()
      .add("id", event.ID)
      .addNonEmpty("deviceId", event.DeviceID)
      .add("loopAddr", event.LoopAddr)
      .add("eventType", event.EventType)
      .add("scenes", event.Scenes);
}

bj::value toJson(const ConfigData& config) {
  // The ids are dropped when 0, but version, devices and events are written in every case, so the
  // object is never empty.
  return json::ObjectBuilder()
      .addIf(config.HotelID != 0, "hotelId", config.HotelID)
      .addIf(config.RoomTypeID != 0, "roomTypeId", config.RoomTypeID)
      .add("version", config.Version)
      .add("devices", config.Devices)
      .add("events", config.Events)
      .addIf(hasItems(config.CustomGroups), "customGroups", config.CustomGroups)
      .addIf(hasItems(config.CustomAliasTerms), "customAliasTerms", config.CustomAliasTerms);
}

bj::value toJson(const PersistPayload& payload) {
  // Unlike in ConfigData, customGroups has no condition here, so the other side can tell null
  // (never set) from [] (set and empty).
  return json::ObjectBuilder()
      .add("version", payload.Version)
      .add("devices", payload.Devices)
      .add("events", payload.Events)
      .add("customGroups", payload.CustomGroups)
      .addIf(hasItems(payload.CustomAliasTerms), "customAliasTerms", payload.CustomAliasTerms);
}

bj::value toJson(const SaveConfigRequest& request) {
  return json::ObjectBuilder()
      .add("configData", request.ConfigData)
      .addNonEmpty("remark", request.Remark)
      .addNonEmpty("author", request.Author)
      .addIf(request.Context.has_value(), "context", request.Context);
}

json::Fields jsonFields(InputLoop& loop) {
  // The table outlives this call and writes into `loop` when it is decoded, so the loop must stay
  // alive and in place until then. The same holds for the other tables below.
  json::Fields fields;
  fields.add("loopAddr", loop.LoopAddr)
      .add("name", loop.Name)
      .add("alias", loop.Alias)
      .add("type", loop.Type)
      .add("devType", loop.DevType)
      .add("baseClasses", loop.BaseClasses)
      .add("ioType", loop.IOType)
      .add("locked", loop.Locked);
  return fields;
}

json::Fields jsonFields(OutputLoop& loop) {
  json::Fields fields;
  fields.add("loopAddr", loop.LoopAddr)
      .add("name", loop.Name)
      .add("alias", loop.Alias)
      .add("deviceName", loop.DeviceName)
      .add("blockName", loop.BlockName)
      .add("type", loop.Type)
      .add("devType", loop.DevType)
      .add("baseClasses", loop.BaseClasses)
      .add("ioType", loop.IOType);
  return fields;
}

json::Fields jsonFields(ConfigDevice& device) {
  json::Fields fields;
  // A missing deviceAddr key leaves the optional as it was; in a new device it stays unset, which
  // is different from an address of 0.
  fields.add("deviceId", device.DeviceID)
      .add("name", device.Name)
      .add("kind", device.Kind)
      .add("modelId", device.ModelID)
      .add("deviceType", device.DeviceType)
      .add("inputLoops", device.InputLoops)
      .add("outputLoops", device.OutputLoops)
      .add("baseClassModel", device.BaseClassModel)
      .add("conditionModel", device.ConditionModel)
      .add("deviceAddr", device.DeviceAddr);
  return fields;
}

json::Fields jsonFields(SceneAction& action) {
  json::Fields fields;
  // Params need two readers, one for an already parsed value and one for reading straight from
  // text. Both must accept the same input, or the result would depend on the way the body was
  // decoded.
  fields.add("id", action.ID)
      .add("method", action.Method)
      .add(
          "params", action.Params,
          [](const bj::value& p, std::optional<bj::object>& params) {
            return decodeFreeForm(p, params);
          },
          [](json::TextSource& in, std::optional<bj::object>& params) {
            return decodeFreeForm(in, params);
          })
      .add("outputLoop", action.OutputLoop)
      .add("outputDevice", action.OutputDevice)
      .add("outputTermId", action.OutputTermID);
  return fields;
}

json::Fields jsonFields(SceneCard& card) {
  json::Fields fields;
  // conditionMask names its reader explicitly, since a mask with bit 63 set, 9223372036854775808
  // or more, is beyond the signed range of the shared one.
  fields.add("id", card.ID)
      .add("enabled", card.Enabled)
      .add("sceneNo", card.SceneNo)
      .add("compileNo", card.CompileNo)
      .add("alias", card.Alias)
      .add("execMode", card.ExecMode)
      .add("conditionMask", card.ConditionMask, decodeUint64)
      .add("actions", card.Actions);
  return fields;
}

json::Fields jsonFields(ConfigEvent& event) {
  json::Fields fields;
  fields.add("id", event.ID)
      .add("deviceId", event.DeviceID)
      .add("loopAddr", event.LoopAddr)
      .add("eventType", event.EventType)
      .add("scenes", event.Scenes);
  return fields;
}

json::Fields jsonFields(ConfigData& config) {
  json::Fields fields;
  // An object written without its zero ids leaves HotelID and RoomTypeID untouched, so decoding
  // into a used record keeps that record's ids.
  fields.add("hotelId", config.HotelID)
      .add("roomTypeId", config.RoomTypeID)
      .add("version", config.Version)
      .add("devices", config.Devices)
      .add("events", config.Events)
      .add("customGroups", config.CustomGroups)
      .add("customAliasTerms", config.CustomAliasTerms);
  return fields;
}

json::Fields jsonFields(PersistPayload& payload) {
  json::Fields fields;
  // hotelId and roomTypeId are not in this table, so a body that carries them is accepted and the
  // ids are ignored.
  fields.add("version", payload.Version)
      .add("devices", payload.Devices)
      .add("events", payload.Events)
      .add("customGroups", payload.CustomGroups)
      .add("customAliasTerms", payload.CustomAliasTerms);
  return fields;
}

json::Fields jsonFields(SaveConfigRequest& request) {
  json::Fields fields;
  // configData is decoded as a nested object through the PersistPayload table. A missing or null
  // context leaves the optional unset in a new request, and then nothing is compiled.
  fields.add("configData", request.ConfigData)
      .add("remark", request.Remark)
      .add("author", request.Author)
      .add("context", request.Context);
  return fields;
}

}  // namespace domain
