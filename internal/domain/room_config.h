#pragma once

// The records of one room type's configuration: the devices of the room with their input and
// output loops, the events raised on input loops, and the scene cards with actions that each
// event runs. They are the bodies and answers of the host configuration endpoints, the input
// of the compiler and what the configuration stores keep.
//
// JSON: keys in field order; fields noted "omitted when empty" are left out when zero, empty
// or absent; a list that was never set (nullopt) is written as null, a set empty list as [].
// Decoding follows the server's request-body rules (keys ignoring letter case, unknown keys
// ignored, null leaves a field as it is, a fractional or out-of-range integer fails).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/alias_term.h"
#include "internal/domain/compile_records.h"
#include "internal/domain/free_form.h"
#include "internal/domain/loop_group.h"
#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

struct InputLoop {
  std::int64_t LoopAddr = 0;  // written into the image as 16 bits
  std::string Name;
  std::string Alias;
  std::string Type;
  std::int64_t DevType = 0;
  std::optional<std::vector<std::string>> BaseClasses;
  std::string IOType;  // omitted when empty
  bool Locked = false;

  friend bool operator==(const InputLoop&, const InputLoop&) = default;
};

struct OutputLoop {
  std::int64_t LoopAddr = 0;  // written into the image as 16 bits
  std::string Name;           // scene actions name their target loop by it
  std::string Alias;          // written into the device-exists block
  std::string DeviceName;
  std::string BlockName;
  std::string Type;
  std::int64_t DevType = 0;
  std::optional<std::vector<std::string>> BaseClasses;
  std::string IOType;  // omitted when empty

  friend bool operator==(const OutputLoop&, const OutputLoop&) = default;
};

struct ConfigDevice {
  std::string DeviceID;  // events and device addresses are looked up by it
  std::string Name;
  std::string Kind;
  std::string ModelID;
  std::int64_t DeviceType = 0;  // written as one byte
  std::optional<std::vector<InputLoop>> InputLoops;
  std::optional<std::vector<OutputLoop>> OutputLoops;
  std::string BaseClassModel;  // omitted when empty
  std::string ConditionModel;  // omitted when empty; names the condition model in use
  // Bus address; when absent the device's 1-based position in `Devices` is its address.
  std::optional<std::int64_t> DeviceAddr;  // omitted when absent

  friend bool operator==(const ConfigDevice&, const ConfigDevice&) = default;
};

struct SceneAction {
  std::string ID;
  std::string Method;  // "SetRelay", "SetBrightness", "SetCurtain" or another name
  // Free-form parameters; the compiler reads the numbers under "Delay" and "DelayUnit".
  std::optional<bj::object> Params;
  std::string OutputLoop;  // name of the target output loop
  std::string OutputDevice;
  std::string OutputTermID;  // omitted when empty

  friend bool operator==(const SceneAction&, const SceneAction&) = default;
};

struct SceneCard {
  std::string ID;
  bool Enabled = false;  // shown in the front end only
  std::int64_t SceneNo = 0;
  std::int64_t CompileNo = 0;  // written instead of SceneNo when not 0
  std::string Alias;
  std::string ExecMode;  // looked up in the execution-mode table of the compile context
  std::uint64_t ConditionMask = 0;
  std::optional<std::vector<SceneAction>> Actions;

  friend bool operator==(const SceneCard&, const SceneCard&) = default;
};

struct ConfigEvent {
  std::string ID;
  std::string DeviceID;  // omitted when empty; when empty the loop is found by address alone
  std::int64_t LoopAddr = 0;
  std::string EventType;  // "单击", "点击", "双击", "长按", "长按释放"
  std::optional<std::vector<SceneCard>> Scenes;

  friend bool operator==(const ConfigEvent&, const ConfigEvent&) = default;
};

// The configuration of one room type of one hotel.
struct ConfigData {
  std::int64_t HotelID = 0;     // omitted when 0
  std::int64_t RoomTypeID = 0;  // omitted when 0
  std::int64_t Version = 0;
  std::optional<std::vector<ConfigDevice>> Devices;
  std::optional<std::vector<ConfigEvent>> Events;
  std::optional<std::vector<LoopGroup>> CustomGroups;      // omitted when empty
  std::optional<std::vector<AliasTerm>> CustomAliasTerms;  // omitted when empty

  friend bool operator==(const ConfigData&, const ConfigData&) = default;
};

// What a client sends to be published: the lists of ConfigData without the ids.
struct PersistPayload {
  std::int64_t Version = 0;  // the server version the edit is based on
  std::optional<std::vector<ConfigDevice>> Devices;
  std::optional<std::vector<ConfigEvent>> Events;
  std::optional<std::vector<LoopGroup>> CustomGroups;      // always written
  std::optional<std::vector<AliasTerm>> CustomAliasTerms;  // omitted when empty

  friend bool operator==(const PersistPayload&, const PersistPayload&) = default;
};

// The body of a publish.
struct SaveConfigRequest {
  PersistPayload ConfigData;
  std::string Remark;  // omitted when empty
  std::string Author;  // omitted when empty
  // When present the configuration is compiled during the publish; omitted when absent.
  std::optional<CompileContext> Context;

  friend bool operator==(const SaveConfigRequest&, const SaveConfigRequest&) = default;
};

bj::value toJson(const InputLoop& loop);
bj::value toJson(const OutputLoop& loop);
bj::value toJson(const ConfigDevice& device);
bj::value toJson(const SceneAction& action);
bj::value toJson(const SceneCard& card);
bj::value toJson(const ConfigEvent& event);
bj::value toJson(const ConfigData& config);
bj::value toJson(const PersistPayload& payload);
bj::value toJson(const SaveConfigRequest& request);

// The field tables that decode these records, from a value or straight from text.
platform::json::Fields jsonFields(InputLoop& loop);
platform::json::Fields jsonFields(OutputLoop& loop);
platform::json::Fields jsonFields(ConfigDevice& device);
platform::json::Fields jsonFields(SceneAction& action);
platform::json::Fields jsonFields(SceneCard& card);
platform::json::Fields jsonFields(ConfigEvent& event);
platform::json::Fields jsonFields(ConfigData& config);
platform::json::Fields jsonFields(PersistPayload& payload);
platform::json::Fields jsonFields(SaveConfigRequest& request);

}  // namespace domain
