/*
 * Builds benchmark input from loop counters and fixed text, with no clock or random source, so
 * repeated calls give equal data. referenceRoom makes the configuration, referenceContext the
 * names and execution-mode codes compiled with it, and roomBody joins both into the JSON text of a
 * request. Events refer to devices and loops by generated ids and names, so those formulas have to
 * change together.
 */
#pragma once

// The reference room of the compile and publish benchmarks: 50 devices with 8 input and 16
// output loops each; 200 events with 3 scene cards of 4 actions.

#include <string>

#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"
#include "internal/platform/json.h"

namespace benchroom {

constexpr int kDevices = 50;
constexpr int kInputLoops = 8;
constexpr int kOutputLoops = 16;
constexpr int kEvents = 200;
constexpr int kCardsPerEvent = 3;
constexpr int kActionsPerCard = 4;

inline std::string n(int i) {
  return std::to_string(i);
}

inline domain::ConfigData referenceRoom() {
  domain::ConfigData config;
  config.HotelID = 1;
  config.RoomTypeID = 2;
  config.Version = 12;
  config.Devices.emplace();
  for (int d = 0; d < kDevices; ++d) {
    domain::ConfigDevice device;
    device.DeviceID = "dev-" + n(d);
    device.Name = "设备" + n(d);
    device.DeviceType = 16 + d % 8;
    device.InputLoops.emplace();
    for (int i = 0; i < kInputLoops; ++i) {
      domain::InputLoop loop;
      loop.LoopAddr = i + 1;
      loop.Name = "按键" + n(i + 1);
      loop.Alias = "床头按键" + n(i + 1);
      device.InputLoops->push_back(loop);
    }
    device.OutputLoops.emplace();
    for (int o = 0; o < kOutputLoops; ++o) {
      domain::OutputLoop loop;
      loop.LoopAddr = o + 1;
      // The name carries zero-based indexes while LoopAddr counts from 1; the actions below
      // rebuild this exact text to name their target.
      loop.Name = "回路" + n(d) + "-" + n(o);
      loop.Alias = "客厅筒灯" + n(o + 1);
      device.OutputLoops->push_back(loop);
    }
    config.Devices->push_back(device);
  }
  const char* eventTypes[] = {"单击", "双击", "长按", "长按释放"};
  const char* methods[] = {"SetRelay", "SetBrightness", "SetCurtain"};
  config.Events.emplace();
  for (int e = 0; e < kEvents; ++e) {
    domain::ConfigEvent event;
    event.ID = "ev-" + n(e);
    // Device and input loop repeat together only after 200 events, the least common multiple of 50
    // and 8, so each event has a pair of its own; event 57 lands on device 7, loop 2.
    event.DeviceID = "dev-" + n(e % kDevices);
    event.LoopAddr = e % kInputLoops + 1;
    event.EventType = eventTypes[e % 4];
    event.Scenes.emplace();
    for (int c = 0; c < kCardsPerEvent; ++c) {
      domain::SceneCard card;
      card.ID = "sc-" + n(e) + "-" + n(c);
      // Numbers run from 1 to 600 without a repeat: event 2, card 1 gets 2 * 3 + 1 + 1 = 8.
      card.SceneNo = e * kCardsPerEvent + c + 1;
      card.Alias = "回家模式" + n(c);
      // The third card's mode has no entry in referenceContext's ExecModeCodes, so the input also
      // holds a mode without a code there.
      card.ExecMode = c == 2 ? "未知" : (c == 0 ? "正常" : "睡眠");
      card.ConditionMask = 3;
      card.Actions.emplace();
      for (int a = 0; a < kActionsPerCard; ++a) {
        domain::SceneAction action;
        // The step of 7 puts a card's four actions on different devices, wrapping at the end:
        // event 49 targets devices 49, 6, 13 and 20.
        int target = (e + a * 7) % kDevices;
        action.Method = methods[a % 3];
        action.OutputLoop = "回路" + n(target) + "-" + n((c * kActionsPerCard + a) % kOutputLoops);
        action.OutputDevice = "设备" + n(target);
        action.Params = domain::bj::object{{"Delay", a}, {"DelayUnit", 1}};
        card.Actions->push_back(action);
      }
      event.Scenes->push_back(card);
    }
    config.Events->push_back(event);
  }
  return config;
}

inline domain::CompileContext referenceContext() {
  domain::CompileContext context;
  context.Author = "张三";
  context.ToolVersion = "2.4.1.7";
  context.HotelName = "海景酒店";
  context.HotelCode = 1001;
  context.HotelGroupName = "华东项目";
  context.RoomTypeName = "豪华大床房";
  context.MCUName = "STM32F103";
  context.ExecModeCodes = domain::ExecModeTable{{"正常", 0}, {"睡眠", 1}, {"离家", 2}};
  return context;
}

// The body of a compile (`forPublish` false) or publish of the reference room at `version`; the
// first device names the condition model "标准客房条件".
inline std::string roomBody(bool forPublish, std::int64_t version) {
  domain::ConfigData room = referenceRoom();
  (*room.Devices)[0].ConditionModel = "标准客房条件";
  room.Version = version;
  namespace bj = platform::json::bj;
  bj::object body;
  bj::value config = domain::toJson(room);
  if (forPublish) {
    // c refers into config, so the erasures have to come before config is moved into the body.
    bj::object& c = config.as_object();
    c.erase("hotelId");
    c.erase("roomTypeId");
    body["remark"] = "基准";
    body["author"] = "张三";
  }
  body["configData"] = std::move(config);
  body["context"] = domain::toJson(referenceContext());
  return *platform::json::toText(body);
}


}  // namespace benchroom
