#include "internal/service/compile/device_action_block.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/domain/optional_list.h"
#include "internal/service/compile/compile_log.h"
#include "internal/service/compile/device_exists_block.h"
#include "internal/service/compile/field_encoding.h"
#include "internal/service/compile/frame.h"

namespace compile {

namespace {

constexpr std::size_t kHeaderBytes = 117;
constexpr std::size_t kActionBytes = 8;

// A device of the room with the address the frames give it.
struct PlacedDevice {
  const domain::ConfigDevice* device;
  std::int64_t address;
};

// The names and addresses of the room, resolved once per compile. The indexes give the same
// answers as scanning the lists in order (the first match wins), without a scan per lookup.
class RoomIndex {
 public:
  struct OutputTarget {
    PlacedDevice device;
    const domain::OutputLoop* loop;
  };

  explicit RoomIndex(const std::vector<domain::ConfigDevice>& devices) {
    // A later device with the same id takes the id's address.
    std::pmr::unordered_map<std::string_view, std::int64_t> addresses(&arena_);
    for (std::size_t i = 0; i < devices.size(); ++i)
      addresses[devices[i].DeviceID] = deviceAddress(devices[i], i + 1);
    // try_emplace keeps the first entry of a key without making a node for a later one.
    for (const auto& device : devices) {
      PlacedDevice placed{&device, addresses.at(device.DeviceID)};
      for (const auto& loop : domain::orEmpty(device.InputLoops)) {
        byIdAndInputLoop_.try_emplace(IdAndLoop{device.DeviceID, loop.LoopAddr}, placed);
        byInputLoop_.try_emplace(loop.LoopAddr, placed);
      }
      for (const auto& loop : domain::orEmpty(device.OutputLoops))
        byOutputName_.try_emplace(loop.Name, OutputTarget{placed, &loop});
    }
  }

  // The device whose input loop raises an event: by id and loop address, else by loop address
  // alone; none when no device has that input loop.
  std::optional<PlacedDevice> inputDevice(const domain::ConfigEvent& event) const {
    if (!event.DeviceID.empty()) {
      auto it = byIdAndInputLoop_.find({event.DeviceID, event.LoopAddr});
      if (it != byIdAndInputLoop_.end()) return it->second;
    }
    auto it = byInputLoop_.find(event.LoopAddr);
    if (it == byInputLoop_.end()) return std::nullopt;
    return it->second;
  }

  // The first output loop, devices and loops in list order, with that name.
  std::optional<OutputTarget> outputLoop(std::string_view name) const {
    auto it = byOutputName_.find(name);
    if (it == byOutputName_.end()) return std::nullopt;
    return it->second;
  }

 private:
  struct IdAndLoop {
    std::string_view id;
    std::int64_t loop;
    bool operator==(const IdAndLoop&) const = default;
  };
  struct IdAndLoopHash {
    std::size_t operator()(const IdAndLoop& k) const {
      return std::hash<std::string_view>{}(k.id) * 31 + std::hash<std::int64_t>{}(k.loop);
    }
  };

  // The indexes hold an entry per loop of the room and live for one compile: their nodes come
  // from one arena, given back at once.
  std::pmr::monotonic_buffer_resource arena_;
  std::pmr::unordered_map<IdAndLoop, PlacedDevice, IdAndLoopHash> byIdAndInputLoop_{&arena_};
  std::pmr::unordered_map<std::int64_t, PlacedDevice> byInputLoop_{&arena_};
  std::pmr::unordered_map<std::string_view, OutputTarget> byOutputName_{&arena_};
};

// An action parameter's value as its byte: the number truncated toward zero, low 8 bits; 0 for
// a value that is not a number.
std::uint8_t paramByte(const domain::bj::value& v) {
  if (v.is_int64()) return static_cast<std::uint8_t>(v.get_int64());
  if (v.is_uint64()) return static_cast<std::uint8_t>(v.get_uint64());
  if (v.is_double() && std::isfinite(v.get_double())) {
    // fmod is exact, so this is the low byte of the truncated value whatever its size.
    double low = std::fmod(std::trunc(v.get_double()), 256.0);
    if (low < 0) low += 256.0;
    return static_cast<std::uint8_t>(low);
  }
  return 0;
}

// The action's delay and delay-unit bytes ("Delay", "DelayUnit"; 0 when missing), read in one
// pass over its parameters: the first member of each name counts, as a lookup would give.
struct DelayBytes {
  std::uint8_t delay = 0, unit = 0;
};

DelayBytes delayBytes(const std::optional<domain::bj::object>& params) {
  DelayBytes d;
  if (!params) return d;
  bool delaySeen = false, unitSeen = false;
  for (const auto& member : *params) {
    std::string_view key(member.key().data(), member.key().size());
    if (!delaySeen && key == "Delay") {
      d.delay = paramByte(member.value());
      delaySeen = true;
    } else if (!unitSeen && key == "DelayUnit") {
      d.unit = paramByte(member.value());
      unitSeen = true;
    }
    if (delaySeen && unitSeen) break;
  }
  return d;
}

// The output loops a card's actions resolve to. One list serves every card of a compile.
using ActionTargets = std::vector<std::optional<RoomIndex::OutputTarget>>;

// What one card resolves to: its input device, the target of each action, its scene number
// and its execution-mode code (none when the mode is not registered).
struct ResolvedCard {
  std::optional<PlacedDevice> input;
  const ActionTargets& targets;
  std::int64_t sceneNo;
  std::optional<std::uint8_t> execCode;
};

// `input` is the device of the card's event; `targets` is overwritten with the card's.
ResolvedCard resolve(const RoomIndex& room, std::optional<PlacedDevice> input,
                     const domain::SceneCard& card,
                     const std::optional<domain::ExecModeTable>& codes, ActionTargets& targets) {
  targets.clear();
  for (const auto& action : *card.Actions) targets.push_back(room.outputLoop(action.OutputLoop));
  ResolvedCard r{input, targets, card.CompileNo != 0 ? card.CompileNo : card.SceneNo, std::nullopt};
  if (codes) {
    auto it = codes->find(card.ExecMode);
    if (it != codes->end()) r.execCode = it->second;
  }
  return r;
}

ActionLog actionLog(const domain::ConfigEvent& event, const domain::SceneCard& card,
                    const ResolvedCard& r) {
  ActionLog log{&event, &card, r.input ? r.input->device : nullptr, r.sceneNo, r.execCode, {}};
  log.targets.reserve(r.targets.size());
  for (const auto& target : r.targets)
    log.targets.push_back(target ? target->device.device : nullptr);
  return log;
}

std::string blockData(const domain::ConfigEvent& event, const domain::SceneCard& card,
                      const ResolvedCard& r) {
  const auto& actions = *card.Actions;
  std::string d;
  d.reserve(kHeaderBytes + kActionBytes * actions.size());
  d += '\x04';
  appendLE(d, r.input ? r.input->device->DeviceType : 0, 1);
  appendLE(d, r.input ? r.input->address : 0, 1);
  appendZeros(d, 2);
  appendLE(d, event.LoopAddr, 2);
  appendLE(d, eventKindCode(event.EventType), 2);
  appendLE(d, card.ConditionMask, 8);
  appendZeros(d, 32);
  appendLE(d, r.execCode.value_or(0), 1);
  appendGbkFixed(d, card.Alias, 32);
  appendLE(d, r.sceneNo, 2);
  appendZeros(d, 32);
  appendLE(d, actions.size(), 1);  // wraps past 255; every record is still written
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const auto& target = r.targets[i];
    appendLE(d, target ? target->device.device->DeviceType : 0, 1);
    appendLE(d, target ? target->device.address : 0, 1);
    appendLE(d, target ? target->loop->LoopAddr : 0, 2);
    appendLE(d, actionMethodCode(actions[i].Method), 1);
    appendZeros(d, 1);
    DelayBytes delay = delayBytes(actions[i].Params);
    appendLE(d, delay.delay, 1);
    appendLE(d, delay.unit, 1);
  }
  return d;
}

Block buildOne(const RoomIndex& room, const domain::ConfigEvent& event,
               std::optional<PlacedDevice> input, const domain::SceneCard& card,
               const std::optional<domain::ExecModeTable>& codes, ActionTargets& targets) {
  ResolvedCard r = resolve(room, input, card, codes, targets);
  Block block;
  block.log = actionLog(event, card, r);
  std::size_t actions = card.Actions->size();
  std::size_t size = kHeaderBytes + kActionBytes * actions;
  if (size > kMaxBlockBytes) {
    block.tooLong =
        domain::CompileError{"actions", std::to_string(actions),
                             "场景「" + card.Alias + "」的事件动作块长度为" + std::to_string(size) +
                                 "字节，超过单帧上限" + std::to_string(kMaxBlockBytes) +
                                 "字节（动作" + std::to_string(actions) + "个）"};
    block.data.assign(1, '\x04');
    return block;
  }
  block.data = blockData(event, card, r);
  return block;
}

}  // namespace

std::uint16_t eventKindCode(std::string_view eventType) {
  if (eventType == "双击") return 2;
  if (eventType == "长按") return 3;
  if (eventType == "长按释放") return 4;
  return 1;  // "单击", "点击" and anything unknown
}

std::uint8_t actionMethodCode(std::string_view method) {
  if (method == "SetBrightness") return 2;
  if (method == "SetCurtain") return 3;
  return 1;  // "SetRelay" and anything unknown
}

std::vector<Block> buildDeviceActions(const domain::ConfigData& config,
                                      const std::optional<domain::ExecModeTable>& execModeCodes) {
  RoomIndex room(domain::orEmpty(config.Devices));
  auto withActions = [](const domain::SceneCard& card) {
    return !domain::orEmpty(card.Actions).empty();
  };
  std::size_t count = 0;
  for (const auto& event : domain::orEmpty(config.Events))
    count += std::ranges::count_if(domain::orEmpty(event.Scenes), withActions);
  std::vector<Block> blocks;
  blocks.reserve(count);
  ActionTargets targets;
  for (const auto& event : domain::orEmpty(config.Events)) {
    const std::optional<PlacedDevice> input = room.inputDevice(event);
    for (const auto& card : domain::orEmpty(event.Scenes)) {
      if (withActions(card))
        blocks.push_back(buildOne(room, event, input, card, execModeCodes, targets));
    }
  }
  return blocks;
}

void actionFields(const ActionLog& log, std::vector<LogField>& fields) {
  const auto& actions = *log.card->Actions;
  auto nameOf = [](const domain::ConfigDevice* device) {
    return device ? std::string_view(device->Name) : std::string_view();
  };
  fields.emplace_back("输入设备", nameOf(log.input));
  fields.emplace_back("输入回路", log.event->LoopAddr);
  fields.emplace_back("事件类型", log.event->EventType);
  fields.emplace_back("场景别名", log.card->Alias);
  fields.emplace_back("编译场景号", log.sceneNo);
  fields.emplace_back("执行方式", log.card->ExecMode);
  if (log.execCode)
    fields.emplace_back("执行方式码", *log.execCode);
  else
    fields.emplace_back("执行方式码", "0（未在条件模型登记）");
  fields.emplace_back("动作数", static_cast<std::int64_t>(actions.size()));
  for (std::size_t i = 0; i < actions.size(); ++i) {
    fields.emplace_back("动作", static_cast<std::int64_t>(i + 1), nameOf(log.targets[i]),
                        &actions[i]);
  }
}

}  // namespace compile
