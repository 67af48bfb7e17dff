// Compile of a large reference room into its answer's JSON text, beside the floor for the same
// image: one MD5, the image's lower-case hex, and the upper-case spaced hex of every frame.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"
#include "internal/service/compile/build.h"
#include "internal/service/compile/compile_log.h"

namespace {

constexpr int kDevices = 50;
constexpr int kInputLoops = 8;
constexpr int kOutputLoops = 16;
constexpr int kEvents = 200;
constexpr int kCardsPerEvent = 3;
constexpr int kActionsPerCard = 4;

std::string n(int i) {
  return std::to_string(i);
}

// 50 devices with 8 input and 16 output loops each; 200 events with 3 scene cards of 4 actions.
domain::ConfigData referenceRoom() {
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
    event.DeviceID = "dev-" + n(e % kDevices);
    event.LoopAddr = e % kInputLoops + 1;
    event.EventType = eventTypes[e % 4];
    event.Scenes.emplace();
    for (int c = 0; c < kCardsPerEvent; ++c) {
      domain::SceneCard card;
      card.ID = "sc-" + n(e) + "-" + n(c);
      card.SceneNo = e * kCardsPerEvent + c + 1;
      card.Alias = "回家模式" + n(c);
      card.ExecMode = c == 2 ? "未知" : (c == 0 ? "正常" : "睡眠");
      card.ConditionMask = 3;
      card.Actions.emplace();
      for (int a = 0; a < kActionsPerCard; ++a) {
        domain::SceneAction action;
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

domain::CompileContext referenceContext() {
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

const platform::Time kRelease{1741306150, 0, 8 * 3600};

void BM_CompileToJson(benchmark::State& state) {
  const domain::ConfigData config = referenceRoom();
  const domain::CompileContext context = referenceContext();
  std::size_t bytes = 0;
  for (auto _ : state) {
    domain::CompileResult result = compile::MakeResult(compile::Build(config, context, kRelease));
    auto text = platform::json::toText(toJson(result));
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompileToJson)->Unit(benchmark::kMicrosecond);

// The unavoidable work of an answer for the same image: its MD5 and lower-case hex, and the
// upper-case spaced hex of each frame.
void BM_Floor(benchmark::State& state) {
  const compile::Image image = compile::Build(referenceRoom(), referenceContext(), kRelease);
  if (image.refused()) {
    state.SkipWithError("the reference room was refused");
    return;
  }
  std::vector<std::string_view> frames;
  std::string_view rest = image.bytes;
  while (rest.size() >= 10 && static_cast<unsigned char>(rest[0]) == 0xCC) {
    std::size_t length = static_cast<unsigned char>(rest[2]) |
                         static_cast<std::size_t>(static_cast<unsigned char>(rest[3])) << 8;
    frames.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  for (auto _ : state) {
    std::string md5 = platform::crypto::md5Hex(image.bytes);
    std::string hex = platform::crypto::hex(image.bytes);
    benchmark::DoNotOptimize(md5);
    benchmark::DoNotOptimize(hex);
    for (auto frame : frames) {
      std::string spaced = compile::spacedUpperHex(frame);
      benchmark::DoNotOptimize(spaced);
    }
  }
  state.counters["image_bytes"] = static_cast<double>(image.bytes.size());
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

// Breakdown: the image and its log alone, without the answer's MD5, hex and JSON.
void BM_BuildOnly(benchmark::State& state) {
  const domain::ConfigData config = referenceRoom();
  const domain::CompileContext context = referenceContext();
  for (auto _ : state) {
    compile::Image image = compile::Build(config, context, kRelease);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
