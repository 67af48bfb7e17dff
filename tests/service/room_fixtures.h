#pragma once

// Room configurations and a condition-model catalogue for the host configuration tests.

#include <string>

#include "internal/domain/room_config.h"

namespace testrooms {

// models.json with one condition model "标准客房条件" (正常模式 0, 睡眠模式 1, 离家模式 2) and one
// host model.
inline const char* kModels =
    R"([{"modelId":"m1","modelName":["RCU客控主机",""],"modelType":"host","contentJson":{}},)"
    R"({"modelId":"m4","modelName":["标准客房条件",""],"modelType":"condition","contentJson":)"
    R"({"ConfigConcitons":{"ExecludeMode":{"Conction":[{"@DataRange":"0 正常模式,1 睡眠模式,2 离家模式",)"
    R"("@DataRangeValue":"0,1,2"}]}}}}])";

// One device with a button and a lamp; pressing the button runs one scene card in `execMode`
// that switches the lamp. The device names `conditionModel` (none when empty).
inline domain::PersistPayload sceneRoom(std::int64_t version, const std::string& conditionModel,
                                        const std::string& execMode) {
  domain::ConfigDevice device;
  device.DeviceID = "d1";
  device.Name = "主机";
  device.DeviceType = 1;
  device.ConditionModel = conditionModel;
  domain::InputLoop button;
  button.LoopAddr = 1;
  button.Name = "按键";
  device.InputLoops = std::vector<domain::InputLoop>{button};
  domain::OutputLoop lamp;
  lamp.LoopAddr = 1;
  lamp.Name = "灯";
  device.OutputLoops = std::vector<domain::OutputLoop>{lamp};

  domain::SceneAction action;
  action.ID = "a1";
  action.Method = "SetRelay";
  action.Params = platform::json::bj::object{{"Delay", 0}};
  action.OutputLoop = "灯";
  domain::SceneCard card;
  card.ID = "s1";
  card.SceneNo = 1;
  card.Alias = "回家";
  card.ExecMode = execMode;
  card.Actions = std::vector<domain::SceneAction>{action};
  domain::ConfigEvent event;
  event.ID = "e1";
  event.DeviceID = "d1";
  event.LoopAddr = 1;
  event.EventType = "单击";
  event.Scenes = std::vector<domain::SceneCard>{card};

  domain::PersistPayload payload;
  payload.Version = version;
  payload.Devices = std::vector<domain::ConfigDevice>{device};
  payload.Events = std::vector<domain::ConfigEvent>{event};
  return payload;
}

// A room whose one device has more output loops than a device-exists frame can carry.
inline domain::PersistPayload oversizedRoom(std::int64_t version) {
  domain::ConfigDevice device;
  device.DeviceID = "big";
  device.Name = "大";
  device.OutputLoops.emplace(2100);
  for (std::size_t i = 0; i < device.OutputLoops->size(); ++i)
    (*device.OutputLoops)[i].LoopAddr = static_cast<std::int64_t>(i + 1);
  domain::PersistPayload payload;
  payload.Version = version;
  payload.Devices = std::vector<domain::ConfigDevice>{device};
  payload.Events = std::vector<domain::ConfigEvent>{};
  return payload;
}

inline domain::ConfigData configOf(const domain::PersistPayload& p) {
  return domain::ConfigData{
      0, 0, p.Version, p.Devices, p.Events, p.CustomGroups, p.CustomAliasTerms};
}

}  // namespace testrooms
