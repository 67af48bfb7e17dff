// Compiled images read back: for every configuration, the image reader gives back its
// devices, loops, events, scenes, actions and parameters where the compile rules place them
// (texts cut to their field width, integers to their field size). The expectations below
// restate those rules from the configuration, not from the compiler's code.

#include <gtest/gtest.h>
#include <memory>

#include <cmath>
#include <random>

#include "internal/image/frames.h"
#include "internal/image/report.h"
#include "internal/image/shown_text.h"
#include "internal/service/compile/build.h"
#include "support/compile_answer_check.h"
#include "tests/image/image_bytes.h"

namespace image {
namespace {

using answercheck::lowBits;
using answercheck::shownEventKind;
using answercheck::shownField;
using answercheck::shownMethod;
using answercheck::shownToolVersion;
using image_test::Fields;

// 2025-03-07 08:09:10 at +08:00.
const platform::Time kRelease{
    platform::daysFromCivil(2025, 3, 7) * 86400 + 8 * 3600 + 9 * 60 + 10 - 8 * 3600, 0, 8 * 3600};

// The expected fields of frame 1. Fields are compared as a list, so their order matters as much as
// their values. The version keeps its low 3 bytes: 70000 + 2^24 is expected as 70000, and -1 as
// 16777215.
Fields configInfo(const domain::ConfigData& c, const domain::CompileContext& x) {
  return {{"author", shownField(x.Author, 32)},
          {"toolVersion", shownToolVersion(x.ToolVersion)},
          {"releaseDate", "2025-03-07 08:09:10"},
          {"hotelName", shownField(x.HotelName, 32)},
          {"hotelCode", std::to_string(x.HotelCode)},
          {"hotelGroupName", shownField(x.HotelGroupName, 32)},
          {"roomTypeName", shownField(x.RoomTypeName, 32)},
          {"configVersion", lowBits(c.Version, 3)},
          {"mcuName", shownField(x.MCUName, 64)}};
}

// Absent devices count as an empty list. The result is a reference, so the empty list must be
// static to outlive the call, and a caller must keep c alive while using it.
const std::vector<domain::ConfigDevice>& devices(const domain::ConfigData& c) {
  static const std::vector<domain::ConfigDevice> none;
  return c.Devices ? *c.Devices : none;
}

// The uncut address of the device at index i: its own DeviceAddr, else its place counted from 1.
// Callers cut it to one byte, so 513 is shown as 1.
std::int64_t position(const domain::ConfigData& c, std::size_t i) {
  const auto& d = devices(c)[i];
  return d.DeviceAddr ? *d.DeviceAddr : static_cast<std::int64_t>(i + 1);
}

// The address here is the device's own position, even when its id repeats; the action blocks go
// through addressOf instead. With one id at places 1 and 3, the device blocks show 1 and 3, while
// an action on either device shows 3. Output loops appear with their alias only, and their address
// turns up in the action records.
Fields deviceExists(const domain::ConfigData& c, std::size_t i) {
  const auto& d = devices(c)[i];
  const auto inputs = d.InputLoops.value_or(std::vector<domain::InputLoop>{});
  const auto outputs = d.OutputLoops.value_or(std::vector<domain::OutputLoop>{});
  Fields f = {{"deviceType", lowBits(d.DeviceType, 1)},
              {"address", lowBits(position(c, i), 1)},
              {"fixed4", "9600"},
              {"fixed8", "1"},
              {"fixed9", "5"},
              {"fixed10", "500"},
              {"inputLoopCount", std::to_string(inputs.size())},
              {"outputLoopCount", std::to_string(outputs.size())}};
  // Loop addresses keep two bytes: 70000 is expected as 4464 and -1 as 65535.
  for (std::size_t k = 0; k < inputs.size(); ++k)
    f.emplace_back("inputLoops[" + std::to_string(k) + "].loopAddr",
                   lowBits(inputs[k].LoopAddr, 2));
  for (std::size_t k = 0; k < outputs.size(); ++k)
    f.emplace_back("outputLoops[" + std::to_string(k) + "].alias",
                   shownField(outputs[k].Alias, 32));
  return f;
}

// The address of a device id: the last device with that id wins.
std::int64_t addressOf(const domain::ConfigData& c, std::size_t i) {
  const std::string& id = devices(c)[i].DeviceID;
  std::int64_t address = 0;
  // There is no early exit, as a later device with the same id must replace the address found
  // before. Device i matches itself, so some address is always found.
  for (std::size_t k = 0; k < devices(c).size(); ++k)
    if (devices(c)[k].DeviceID == id) address = position(c, k);
  return address;
}

// Compares the full 64-bit values, before anything is cut to the field size: an event on loop 4464
// does not match an input at 70000, though both are shown as 4464.
bool hasInput(const domain::ConfigDevice& d, std::int64_t loop) {
  for (const auto& l : d.InputLoops.value_or(std::vector<domain::InputLoop>{}))
    if (l.LoopAddr == loop) return true;
  return false;
}

// Finds the device an event comes from, in two passes. The first wants the event's device id and
// an input at its loop address; the second takes the first device with such an input, whatever its
// id. In the table below, the event naming "r" on loop 2 falls through to "p", because "r" has no
// inputs. Loop 9 exists nowhere and gives nullopt.
std::optional<std::size_t> inputDevice(const domain::ConfigData& c, const domain::ConfigEvent& e) {
  if (!e.DeviceID.empty())
    for (std::size_t i = 0; i < devices(c).size(); ++i)
      if (devices(c)[i].DeviceID == e.DeviceID && hasInput(devices(c)[i], e.LoopAddr)) return i;
  for (std::size_t i = 0; i < devices(c).size(); ++i)
    if (hasInput(devices(c)[i], e.LoopAddr)) return i;
  return std::nullopt;
}

// The expected byte for a parameter. An absent key and a value that is not a number, such as "5",
// null or true, give 0. A fraction is dropped towards zero before the low byte is taken: 2.9 gives
// 2, 300 gives 44 and -2 gives 254.
std::string param(const std::optional<domain::bj::object>& params, const char* key) {
  if (!params) return "0";
  const auto* v = params->if_contains(key);
  if (v == nullptr) return "0";
  if (v->is_int64()) return lowBits(v->get_int64(), 1);
  if (v->is_uint64()) return lowBits(static_cast<std::int64_t>(v->get_uint64()), 1);
  if (v->is_double()) return lowBits(static_cast<std::int64_t>(std::trunc(v->get_double())), 1);
  return "0";
}

// Builds one block for each card that has actions, in the order of events and then cards, which is
// also the order of the frames.
std::vector<Fields> deviceActions(const domain::ConfigData& c, const domain::ExecModeTable& modes) {
  std::vector<Fields> blocks;
  for (const auto& e : c.Events.value_or(std::vector<domain::ConfigEvent>{})) {
    const auto in = inputDevice(c, e);
    for (const auto& card : e.Scenes.value_or(std::vector<domain::SceneCard>{})) {
      const auto actions = card.Actions.value_or(std::vector<domain::SceneAction>{});
      // A card without actions has no frame at all, so the frame numbers after it do not skip.
      if (actions.empty()) continue;
      auto mode = modes.find(card.ExecMode);
      // Without an input device the type and address are 0, but the event's own loop address is
      // still shown. An unknown mode gives code 0. A non-zero CompileNo takes the place of
      // SceneNo: 7 with CompileNo 70000 is expected as 4464.
      Fields f = {{"inputDeviceType", in ? lowBits(devices(c)[*in].DeviceType, 1) : "0"},
                  {"inputAddress", in ? lowBits(addressOf(c, *in), 1) : "0"},
                  {"loopAddr", lowBits(e.LoopAddr, 2)},
                  {"eventKind", shownEventKind(e.EventType)},
                  {"conditionMask", std::to_string(card.ConditionMask)},
                  {"execModeCode", mode == modes.end() ? "0" : std::to_string(mode->second)},
                  {"alias", shownField(card.Alias, 32)},
                  {"sceneNo", lowBits(card.CompileNo != 0 ? card.CompileNo : card.SceneNo, 2)},
                  {"actionCount", lowBits(static_cast<std::int64_t>(actions.size()), 1)}};
      for (std::size_t a = 0; a < actions.size(); ++a) {
        // These zeros stay in place when no output loop has the action's name; the record is still
        // written.
        std::string type = "0", address = "0", loop = "0";
        bool found = false;
        // The first loop with the name wins, by device order and then loop order. break leaves
        // only the inner loop, so found is needed to end the outer one. In the table, "L1" exists
        // in "r" and "r2", and the action goes to "r": type 32, address 2, loop 3.
        for (std::size_t i = 0; i < devices(c).size() && !found; ++i)
          for (const auto& o :
               devices(c)[i].OutputLoops.value_or(std::vector<domain::OutputLoop>{}))
            if (o.Name == actions[a].OutputLoop) {
              type = lowBits(devices(c)[i].DeviceType, 1);
              address = lowBits(addressOf(c, i), 1);
              loop = lowBits(o.LoopAddr, 2);
              found = true;
              break;
            }
        const std::string at = "actions[" + std::to_string(a) + "].";
        f.emplace_back(at + "deviceType", type);
        f.emplace_back(at + "address", address);
        f.emplace_back(at + "loopAddr", loop);
        f.emplace_back(at + "method", shownMethod(actions[a].Method));
        f.emplace_back(at + "delay", param(actions[a].Params, "Delay"));
        f.emplace_back(at + "delayUnit", param(actions[a].Params, "DelayUnit"));
      }
      blocks.push_back(std::move(f));
    }
  }
  return blocks;
}

// Compiles, reads the image back and compares it frame by frame with the expectations above. An
// ASSERT in here returns from this function only, so a caller that should stop after a failure has
// to check for it.
void expectRoundTrip(const domain::ConfigData& config, domain::CompileContext context) {
  const domain::ExecModeTable modes = context.ExecModeCodes.value_or(domain::ExecModeTable{});
  const compile::Image compiled =
      compile::Build(std::make_shared<const domain::ConfigData>(config), context, kRelease);
  // Configurations passed in must be ones the compile step accepts; a refusal is a test failure.
  ASSERT_FALSE(compiled.refused());
  const Inspection in = inspect(compiled.bytes);
  ASSERT_TRUE(in.sound()) << in.faults[0].what;

  // The order of want is the order of frames: config info first, then one per device, then the
  // cards with actions. With 3 devices and 2 such cards the image has 6 frames.
  std::vector<Fields> want = {configInfo(config, context)};
  for (std::size_t i = 0; i < devices(config).size(); ++i) want.push_back(deviceExists(config, i));
  for (auto& block : deviceActions(config, modes)) want.push_back(std::move(block));
  // Must hold before the loop, which indexes in.frames by the size of want.
  ASSERT_EQ(in.frames.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_EQ(in.frames[i].number, i + 1);
    EXPECT_EQ(in.frames[i].total, want.size());
    EXPECT_EQ(flatFields(in.frames[i].data), want[i]);
  }
}

domain::InputLoop input(std::int64_t addr) {
  domain::InputLoop l;
  l.LoopAddr = addr;
  return l;
}

domain::OutputLoop output(std::int64_t addr, std::string name, std::string alias) {
  domain::OutputLoop l;
  l.LoopAddr = addr;
  l.Name = std::move(name);
  l.Alias = std::move(alias);
  return l;
}

// Sets both loop lists even when they are empty, which lets RandomConfig append through them
// directly. Without addr the device is addressed by its place in the list.
domain::ConfigDevice device(std::string id, std::int64_t type, std::vector<domain::InputLoop> in,
                            std::vector<domain::OutputLoop> out,
                            std::optional<std::int64_t> addr = std::nullopt) {
  domain::ConfigDevice d;
  d.DeviceID = std::move(id);
  d.DeviceType = type;
  d.InputLoops = std::move(in);
  d.OutputLoops = std::move(out);
  d.DeviceAddr = addr;
  return d;
}

// Params is set even when empty, so a lookup misses the key rather than the whole object; both are
// expected as 0.
domain::SceneAction action(std::string loop, std::string method, domain::bj::object params = {}) {
  domain::SceneAction a;
  a.OutputLoop = std::move(loop);
  a.Method = std::move(method);
  a.Params = std::move(params);
  return a;
}

// Scenes is set even for no cards; RandomConfig appends to it afterwards.
domain::ConfigEvent event(std::string deviceId, std::int64_t loop, std::string type,
                          std::vector<domain::SceneCard> cards) {
  domain::ConfigEvent e;
  e.DeviceID = std::move(deviceId);
  e.LoopAddr = loop;
  e.EventType = std::move(type);
  e.Scenes = std::move(cards);
  return e;
}

// A compileNo of 0 means that sceneNo is used. The mask has its highest and lowest bits set, so it
// reads back as 9223372036854775809 only if all 64 bits survive and are shown unsigned.
domain::SceneCard card(std::string alias, std::int64_t sceneNo, std::int64_t compileNo,
                       std::string mode, std::vector<domain::SceneAction> actions) {
  domain::SceneCard c;
  c.Alias = std::move(alias);
  c.SceneNo = sceneNo;
  c.CompileNo = compileNo;
  c.ExecMode = std::move(mode);
  c.ConditionMask = 0x8000000000000001ull;
  c.Actions = std::move(actions);
  return c;
}

TEST(RoundTrip, TableOfConfigurations) {
  // Holds texts beyond their fields and limit values: the 70 letters of MCUName are cut to 64, and
  // the hotel code is the largest 32-bit number.
  domain::CompileContext full;
  full.Author = "张三";
  full.ToolVersion = "2.4.1.7";
  full.HotelName = "海景酒店海景酒店海景酒店海景酒店海景酒店";  // 40 GBK bytes: cut at 32
  full.HotelCode = 4294967295u;
  full.HotelGroupName = "华东😀";  // no GBK code for the emoji: UTF-8 bytes
  full.RoomTypeName = "豪华大床房";
  full.MCUName = std::string(70, 'M');
  full.ExecModeCodes = domain::ExecModeTable{{"睡眠", 9}};

  // The third case covers narrowing: type 300 is shown as 44 and -1 as 255, and address 513 as 1.
  // The fourth covers the lookups: a repeated loop name, a missing one, a method in the wrong
  // letter case, a card without actions and an event without an input device.
  struct Case {
    const char* name;
    domain::ConfigData config;
    domain::CompileContext context;
  } cases[] = {
      {"empty configuration", {}, {}},
      {"version wider than 24 bits", {.Version = 70000 + (1ll << 24)}, full},
      {"devices addressed by position and by deviceAddr, wide values",
       {.Version = -1,
        .Devices = std::vector{device("a", 300, {input(1), input(70000)}, {output(2, "L", "主灯")}),
                               device("b", -1, {}, {}, 17),
                               device("c", 7, {input(-1)}, {output(65536, "M", "a\\b")}, 513)}},
       full},
      {"events, cards and actions",
       {.Devices = std::vector{device("p", 0x10, {input(2)}, {}),
                               device("r", 0x20, {}, {output(3, "L1", "灯"), output(4, "L2", "")}),
                               device("r2", 0x30, {}, {output(9, "L1", "dup")})},
        .Events =
            std::vector{
                event("", 2, "双击",
                      {card("回家", 5, 0, "睡眠",
                            {action("L1", "SetRelay"),
                             action("L2", "SetCurtain", {{"Delay", 2.9}, {"DelayUnit", 1}}),
                             action("none", "setcurtain", {{"Delay", "5"}, {"DelayUnit", -2}})}),
                       card("empty", 6, 0, "", {}),
                       card("离家离家离家离家离家离家离家离家离家", 7, 70000, "其他",
                            {action("L2", "SetBrightness", {{"Delay", 300}})})}),
                event("r", 2, "长按释放", {card("by address", 1, 0, "", {action("L1", "")})}),
                event("p", 9, "其他", {card("no input device", 1, 0, "", {action("L1", "x")})})}},
       full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRoundTrip(c.config, c.context);
  }
}

// A card with 300 actions: the count byte wraps, every record is still there.
TEST(RoundTrip, MoreThan255Actions) {
  domain::ConfigData config;
  config.Devices = std::vector{device("d", 1, {input(1)}, {output(1, "L", "")})};
  // The count byte shows 300 - 256 = 44, while the block has 117 + 300 * 8 = 2517 bytes. The
  // expectation lists 300 records, so the reader cannot go by the count alone.
  std::vector<domain::SceneAction> actions(300, action("L", "SetRelay", {{"Delay", 1}}));
  config.Events = std::vector{event("d", 1, "单击", {card("many", 1, 0, "", actions)})};
  expectRoundTrip(config, {});
}

// Random configurations: texts of ASCII, Chinese and characters without a GBK code, of any
// length; integers of any size and sign; ids, loop names and addresses that collide.
class RandomConfig {
 public:
  // The seed fixes the sequence of draws, so a failing seed can be run again on its own in the
  // same build.
  explicit RandomConfig(unsigned seed) : rng_(seed) {}

  domain::ConfigData config() {
    domain::ConfigData c;
    c.Version = integer();
    // The list must exist before push_back goes through the optional; a configuration with no
    // devices thus has an empty list, not an absent one.
    c.Devices.emplace();
    // pick runs once, as the start value of the countdown, so there are 0 to 5 devices. The loops
    // below count in the same way.
    for (int d = pick(6); d-- > 0;) {
      domain::ConfigDevice dev = device(id(), integer(), {}, {});
      if (pick(2)) dev.DeviceAddr = integer();
      for (int i = pick(5); i-- > 0;) dev.InputLoops->push_back(input(loopAddr()));
      for (int o = pick(5); o-- > 0;)
        dev.OutputLoops->push_back(output(loopAddr(), name(), text()));
      c.Devices->push_back(std::move(dev));
    }
    const char* kinds[] = {"单击", "点击", "双击", "长按", "长按释放", "", "x"};
    const char* methods[] = {"SetRelay", "SetBrightness", "SetCurtain", "setrelay", ""};
    c.Events.emplace();
    for (int e = pick(6); e-- > 0;) {
      // One event in four has no device id and goes straight to the search by loop address.
      domain::ConfigEvent ev = event(pick(4) ? id() : "", loopAddr(), kinds[pick(7)], {});
      for (int k = pick(4); k-- > 0;) {
        std::vector<domain::SceneAction> actions;
        for (int a = pick(5); a-- > 0;)
          actions.push_back(action(name(), methods[pick(5)], params()));
        // Half of the cards have no CompileNo, so both sources of the scene number occur. The mode
        // 正常 is not in the table that context() builds and must give code 0.
        domain::SceneCard sc = card(text(), integer(), pick(2) ? 0 : integer(),
                                    pick(2) ? "睡眠" : "正常", std::move(actions));
        // Any 64-bit value is a valid mask, so the draw is used whole.
        sc.ConditionMask = rng_();
        ev.Scenes->push_back(std::move(sc));
      }
      c.Events->push_back(std::move(ev));
    }
    return c;
  }

  domain::CompileContext context() {
    domain::CompileContext x;
    x.Author = text();
    // Two or three parts of up to 299, so versions with too few parts and parts wider than a byte
    // are both tried.
    x.ToolVersion = std::to_string(pick(300)) + "." + std::to_string(pick(300)) +
                    (pick(2) ? "." + std::to_string(pick(9)) : "");
    x.HotelName = text();
    x.HotelCode = static_cast<std::uint32_t>(rng_());
    x.HotelGroupName = text();
    x.RoomTypeName = text();
    // Two texts together, to pass the 64-byte width of this field more often than one would.
    x.MCUName = text() + text();
    x.ExecModeCodes = domain::ExecModeTable{{"睡眠", static_cast<std::uint8_t>(pick(256))}};
    return x;
  }

 private:
  // A number from 0 to n - 1; n must be positive.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  // A quarter of the draws are 0 to 19, a quarter -999 to 0, and half are spread over the 64-bit
  // range, so that both ordinary and cut values appear.
  std::int64_t integer() {
    switch (pick(4)) {
      case 0:
        return pick(20);
      case 1:
        return -pick(1000);
      default:
        return static_cast<std::int64_t>(rng_()) << 20 | rng_();
    }
  }
  // Seven in eight are 0 to 5, so that events often meet an input loop; the rest mostly match
  // nothing and test the cut to two bytes.
  std::int64_t loopAddr() { return pick(8) ? pick(6) : integer(); }
  // Five ids for up to five devices make repeated ids common, which exercises the rule that the
  // last device with an id gives the address.
  std::string id() { return "d" + std::to_string(pick(5)); }
  std::string name() { return "L" + std::to_string(pick(8)); }
  // Pieces of one and more bytes are mixed, so the cut at a field's width can fall inside a
  // character. The backslash and the tab exercise the escaping in shownText.
  std::string text() {
    const char* pieces[] = {"a", "Z9", " ", "主", "灯", "客厅", "😀", "\\", "€", "é", "\t"};
    std::string t;
    for (int n = pick(24); n-- > 0;) t += pieces[pick(11)];
    return t;
  }
  domain::bj::object params() {
    domain::bj::object p;
    // The return type is spelled out because the branches return different types. Numbers test
    // truncation and the low byte; the string, null and true must count as 0.
    auto value = [&]() -> domain::bj::value {
      switch (pick(5)) {
        case 0:
          return integer() % 100000;
        case 1:
          // Gives fractions between about -142.9 and 142.7, well within what param can convert to
          // an integer: -1000 / 7 is cut to -142 and shown as 114.
          return (pick(2000) - 1000) / 7.0;
        case 2:
          return "5";
        case 3:
          return nullptr;
        default:
          return true;
      }
    };
    // Each key is missing in one case out of three, independently of the other.
    if (pick(3)) p.emplace("Delay", value());
    if (pick(3)) p.emplace("DelayUnit", value());
    return p;
  }

  // Shared by all draws: an added or moved draw changes what follows it for the same seed.
  std::mt19937_64 rng_;
};

TEST(RoundTrip, RandomConfigurations) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomConfig random(seed);
    // Drawn in a statement of its own, before the context. As two arguments of one call, the order
    // of the draws would be unspecified.
    const domain::ConfigData config = random.config();
    expectRoundTrip(config, random.context());
    // Stops at the first failing seed, since a failed ASSERT in expectRoundTrip does not end this
    // loop.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace image
