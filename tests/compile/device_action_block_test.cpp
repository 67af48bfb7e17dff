/*
 * Checks the blocks that tell a controller what an input event does. buildDeviceActions walks the
 * events and their cards, finds the input device for the event's loop and an output device for
 * each action's loop name, and writes one block per card with actions. A block is 117 fixed bytes
 * followed by 8 bytes per action; its log has eight fixed fields followed by one per action. The
 * helpers below build rooms from short arguments, and the tests read single fields by offset, so
 * the offsets must follow any change of layout.
 */
#include <gtest/gtest.h>

#include "internal/service/compile/device_action_block.h"
#include "internal/service/compile/frame.h"
#include "tests/compile/bytes.h"
#include "tests/compile/fields.h"
#include "tests/compile/loops.h"

namespace compile {
namespace {

using compile_test::fieldLines;
using compile_test::fieldsOf;
using compile_test::fromHex;
using compile_test::inputLoop;
using compile_test::listing;
using compile_test::outputLoop;
using compile_test::zeros;

namespace bj = domain::bj;

// Builds a device whose position in the room's list matters: without `addr` its address is that
// position, counted from 1. The name becomes "dev-" plus the id, so a log that shows it tells
// which device was chosen.
domain::ConfigDevice device(std::string id, std::int64_t type, std::vector<std::int64_t> inputs,
                            std::vector<std::pair<std::int64_t, std::string>> outputs = {},
                            std::optional<std::int64_t> addr = std::nullopt) {
  domain::ConfigDevice d;
  d.DeviceID = id;
  d.Name = "dev-" + id;
  d.DeviceType = type;
  d.DeviceAddr = addr;
  // Both lists are set even when they stay empty, which differs from a device whose lists were
  // never given.
  d.InputLoops.emplace();
  for (auto a : inputs) d.InputLoops->push_back(inputLoop(a));
  d.OutputLoops.emplace();
  for (auto& [a, name] : outputs) d.OutputLoops->push_back(outputLoop(a, name));
  return d;
}

// With the defaults an action has method code 1 and no delay. A loop name that no device has, such
// as "x" in many tests, still produces a record.
domain::SceneAction action(std::string loop, std::string method = "SetRelay",
                           std::optional<bj::object> params = std::nullopt) {
  domain::SceneAction a;
  a.Method = std::move(method);
  a.OutputLoop = std::move(loop);
  a.Params = std::move(params);
  return a;
}

domain::SceneCard card(std::vector<domain::SceneAction> actions) {
  domain::SceneCard c;
  c.Actions = std::move(actions);
  return c;
}

domain::ConfigEvent event(std::string deviceId, std::int64_t loop,
                          std::vector<domain::SceneCard> cards, std::string type = "单击") {
  domain::ConfigEvent e;
  e.DeviceID = std::move(deviceId);
  e.LoopAddr = loop;
  e.EventType = std::move(type);
  e.Scenes = std::move(cards);
  return e;
}

domain::ConfigData room(std::vector<domain::ConfigDevice> devices,
                        std::vector<domain::ConfigEvent> events) {
  domain::ConfigData config;
  config.Devices = std::move(devices);
  config.Events = std::move(events);
  return config;
}

// The block of a room with a single card.
Block onlyBlock(const domain::ConfigData& config,
                const std::optional<domain::ExecModeTable>& codes = std::nullopt) {
  auto blocks = buildDeviceActions(config, codes);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a Block. The empty Block below avoids indexing an empty list
  // after a failure.
  EXPECT_EQ(blocks.size(), 1u);
  return blocks.empty() ? Block{} : blocks[0];
}
// The block's log views the configuration.
Block onlyBlock(const domain::ConfigData&& config,
                const std::optional<domain::ExecModeTable>& codes = std::nullopt) = delete;

TEST(DeviceActionBlock, WorkedExample) {
  domain::SceneCard c = card({action("L1")});
  c.Alias = "回家";
  c.SceneNo = 5;
  c.ConditionMask = 3;
  c.ExecMode = "离家";
  auto config = room({device("A", 0x10, {2}), device("B", 0x20, {}, {{3, "L1"}})},
                     {event("A", 2, {c}, "双击")});
  Block block = onlyBlock(config, domain::ExecModeTable{{"正常", 1}});

  // In order: type, input device type and address, two zeros, loop, event kind, then the 8-byte
  // condition mask, 32 zeros, the mode byte at 49, the alias at 50, the scene number at 82, 32
  // zeros and the action count at 116. The action record starts at 117 with device type, address,
  // loop and method; delay and delay unit are its last two bytes.
  std::string want = fromHex("04 10 01 00 00 02 00 02 00") + fromHex("03 00 00 00 00 00 00 00") +
                     zeros(32) + fromHex("00") + fromHex("BB D8 BC D2") + zeros(28) +
                     fromHex("05 00") + zeros(32) + fromHex("01") +
                     fromHex("20 02 03 00 01 00 00 00");
  ASSERT_EQ(want.size(), 125u);
  EXPECT_EQ(listing(block.data), listing(want));
  // 125 block bytes and 10 header bytes make 135, hex 87, and the header states this length twice.
  EXPECT_EQ(listing(wrapFrame(block.data, 1, 1).substr(0, 6)), "CC C0 87 00 87 00");
  EXPECT_EQ(
      fieldLines(fieldsOf(block)),
      (std::vector<std::string>{"输入设备=dev-A", "输入回路=2", "事件类型=双击", "场景别名=回家",
                                "编译场景号=5", "执行方式=离家", "执行方式码=0（未在条件模型登记）",
                                "动作数=1", "动作1=dev-B → 回路[L1] → 方法[SetRelay]"}));
}

// The event's device id counts only if that device has the event's input loop. Otherwise the first
// device in list order with the loop is taken, and if there is none, type and address are 0 and
// the logged name is empty.
TEST(DeviceActionBlock, InputDeviceResolution) {
  struct Case {
    const char* name;
    std::string deviceId;
    std::int64_t loop;
    std::string_view typeAndAddress;
    std::string_view loggedDevice;
  };
  // A (type 1, address 1) and C (type 3, address 3) have input loop 2; B (type 2) has loop 7.
  auto devices = std::vector<domain::ConfigDevice>{device("A", 1, {2}), device("B", 2, {7}),
                                                   device("C", 3, {2})};
  const Case cases[] = {
      {"id and loop match", "C", 2, "03 03", "dev-C"},
      {"id names a device without that loop: first device with the loop", "B", 2, "01 01", "dev-A"},
      {"unknown id: first device with the loop", "Z", 7, "02 02", "dev-B"},
      {"no id: first device with the loop", "", 2, "01 01", "dev-A"},
      {"no device has the loop", "A", 9, "00 00", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const domain::ConfigData config =
        room(devices, {event(c.deviceId, c.loop, {card({action("x")})})});
    Block block = onlyBlock(config);
    EXPECT_EQ(listing(block.data.substr(1, 2)), c.typeAndAddress);
    EXPECT_EQ(fieldsOf(block)[0].Value, c.loggedDevice);
  }
}

TEST(DeviceActionBlock, SharedDeviceIdTakesTheLaterAddress) {
  // Both devices are called "X"; the table keeps the second one's address (5) for the id.
  auto config = room({device("X", 1, {2}, {{4, "L"}}), device("X", 2, {}, {}, 5)},
                     {event("X", 2, {card({action("L")})})});
  // Type and loop come from the device that was found, here the first, but its address is looked
  // up by id. The id "X" leads to 5, so both the input and the output side read type 01, address
  // 05.
  Block block = onlyBlock(config);
  EXPECT_EQ(listing(block.data.substr(1, 2)), "01 05");
  EXPECT_EQ(listing(block.data.substr(117, 4)), "01 05 04 00");
}

TEST(DeviceActionBlock, OutputLoopResolution) {
  // Devices 2 and 5 both have an output loop named "灯"; the first in list order wins.
  auto config =
      room({device("1", 1, {1}), device("2", 2, {}, {{7, "灯"}}), device("3", 3, {}),
            device("4", 4, {}), device("5", 5, {}, {{9, "灯"}, {70000, "远"}})},
           {event("1", 1, {card({action("灯"), action("灯"), action("无"), action("远")})})});
  Block block = onlyBlock(config);
  // Four records follow the fixed part, the unresolved 无 among them. That one has zeros for type,
  // address and loop but keeps its method code, so the count and the order of the actions are
  // preserved.
  ASSERT_EQ(block.data.size(), 117u + 4 * 8);
  EXPECT_EQ(listing(block.data.substr(117)), listing(fromHex("02 02 07 00 01 00 00 00"
                                                             "02 02 07 00 01 00 00 00"
                                                             "00 00 00 00 01 00 00 00"
                                                             "05 05 70 11 01 00 00 00")));
  // Fields 0 to 7 describe the card, so 8 is the first action and 10 the third. An unresolved loop
  // leaves the device name before the arrow empty.
  EXPECT_EQ(fieldsOf(block)[8].Value, "dev-2 → 回路[灯] → 方法[SetRelay]");
  EXPECT_EQ(fieldsOf(block)[10].Value, " → 回路[无] → 方法[SetRelay]");
}

TEST(DeviceActionBlock, DelayAndDelayUnit) {
  struct Case {
    const char* name;
    std::optional<bj::object> params;
    std::string_view want;
  };
  // Numbers lose their fraction first and then keep their low 8 bits: 300 is hex 12C and leaves
  // 2C, 256.5 becomes 256 and leaves 00, and -2.9 becomes -2, stored as FE. Values that are not
  // numbers count as 0, and keys must match in full and in case.
  const Case cases[] = {
      {"numbers", bj::object{{"Delay", 5}, {"DelayUnit", 1}}, "05 01"},
      {"fraction truncated", bj::object{{"Delay", 2.9}}, "02 00"},
      {"negative fraction truncated toward zero", bj::object{{"Delay", -2.9}}, "FE 00"},
      {"low 8 bits", bj::object{{"Delay", 300}, {"DelayUnit", 256.5}}, "2C 00"},
      {"huge number", bj::object{{"Delay", 1e30}}, "00 00"},
      {"text", bj::object{{"Delay", "5"}}, "00 00"},
      {"boolean and null", bj::object{{"Delay", true}, {"DelayUnit", nullptr}}, "00 00"},
      {"other keys only", bj::object{{"delay", 5}}, "00 00"},
      {"unit first, among other keys",
       bj::object{{"Level", 9}, {"DelayUnit", 2}, {"DelayX", 7}, {"Delay", 3}}, "03 02"},
      {"unit only", bj::object{{"DelayUnit", 4}}, "00 04"},
      {"no params", std::nullopt, "00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const domain::ConfigData config =
        room({device("A", 1, {1})}, {event("A", 1, {card({action("x", "SetRelay", c.params)})})});
    Block block = onlyBlock(config);
    // Delay is byte 6 of the first record and its unit byte 7, so they sit at 117 + 6 and 117 + 7.
    EXPECT_EQ(listing(block.data.substr(123, 2)), c.want);
  }
}

// Unknown or empty names fall back to code 1 in both functions, so a misspelt event counts as a
// single click and a misspelt method as SetRelay. The comparison is case-sensitive, as
// "setcurtain" shows.
TEST(DeviceActionBlock, EventKindAndMethodCodes) {
  EXPECT_EQ(eventKindCode("单击"), 1);
  EXPECT_EQ(eventKindCode("点击"), 1);
  EXPECT_EQ(eventKindCode("双击"), 2);
  EXPECT_EQ(eventKindCode("长按"), 3);
  EXPECT_EQ(eventKindCode("长按释放"), 4);
  EXPECT_EQ(eventKindCode(""), 1);
  EXPECT_EQ(eventKindCode("三击"), 1);
  EXPECT_EQ(actionMethodCode("SetRelay"), 1);
  EXPECT_EQ(actionMethodCode("SetBrightness"), 2);
  EXPECT_EQ(actionMethodCode("SetCurtain"), 3);
  EXPECT_EQ(actionMethodCode("setcurtain"), 1);
  EXPECT_EQ(actionMethodCode(""), 1);

  const domain::ConfigData config =
      room({device("A", 1, {1}, {{2, "L"}})},
           {event("A", 1, {card({action("L", "SetCurtain")})}, "长按释放")});
  Block block = onlyBlock(config);
  EXPECT_EQ(listing(block.data.substr(7, 2)), "04 00");
  EXPECT_EQ(listing(block.data.substr(121, 1)), "03");
}

TEST(DeviceActionBlock, ExecutionModeCode) {
  struct Case {
    const char* name;
    std::optional<domain::ExecModeTable> codes;
    std::string_view byte;
    std::string_view logged;
  };
  // The byte is 00 both for a mode registered as 0 and for a missing one. The log tells them
  // apart, because its note appears only when the table lacks the mode or there is no table.
  const Case cases[] = {
      {"registered", domain::ExecModeTable{{"睡眠", 7}}, "07", "7"},
      {"registered as 0", domain::ExecModeTable{{"睡眠", 0}}, "00", "0"},
      {"not in the table", domain::ExecModeTable{{"正常", 1}}, "00", "0（未在条件模型登记）"},
      {"no table", std::nullopt, "00", "0（未在条件模型登记）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::SceneCard sc = card({action("x")});
    sc.ExecMode = "睡眠";
    const domain::ConfigData config = room({device("A", 1, {1})}, {event("A", 1, {sc})});
    Block block = onlyBlock(config, c.codes);
    EXPECT_EQ(listing(block.data.substr(49, 1)), c.byte);
    EXPECT_EQ(fieldsOf(block)[6].Value, c.logged);
  }
}

TEST(DeviceActionBlock, SceneNumberAndConditionMask) {
  struct Case {
    std::int64_t compileNo, sceneNo;
    std::string_view bytes, logged;
  };
  // A CompileNo other than 0 takes precedence over SceneNo. The block keeps the low 16 bits, so
  // 70000 (hex 11170) becomes 70 11, while the log shows the full number.
  const Case cases[] = {
      {0, 12, "0C 00", "12"},
      {3, 12, "03 00", "3"},
      {70000, 12, "70 11", "70000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    domain::SceneCard sc = card({action("x")});
    sc.CompileNo = c.compileNo;
    sc.SceneNo = c.sceneNo;
    // Eight different bytes with the top bit set: a swapped byte order or a mask cut to fewer bits
    // would show in the listing.
    sc.ConditionMask = 0xF102030405060708;
    const domain::ConfigData config = room({device("A", 1, {1})}, {event("A", 1, {sc})});
    Block block = onlyBlock(config);
    EXPECT_EQ(listing(block.data.substr(82, 2)), c.bytes);
    EXPECT_EQ(fieldsOf(block)[4].Value, c.logged);
    EXPECT_EQ(listing(block.data.substr(9, 8)), "08 07 06 05 04 03 02 F1");
  }
}

TEST(DeviceActionBlock, OneBlockPerCardWithActionsInEventThenCardOrder) {
  domain::SceneCard first = card({action("x"), action("x"), action("x")});
  first.Alias = "一";
  domain::SceneCard empty = card({});
  // Its action list was never set, whereas `empty` has a list without entries. Both are skipped.
  domain::SceneCard neverSet;
  domain::SceneCard disabled = card({action("x")});
  disabled.Alias = "二";
  disabled.Enabled = false;  // not consulted
  domain::SceneCard last = card({action("x")});
  last.Alias = "三";
  auto config = room({device("A", 1, {1, 2})}, {event("A", 1, {first, empty, neverSet, disabled}),
                                                event("A", 2, {}), event("A", 2, {last})});
  auto blocks = buildDeviceActions(config, std::nullopt);
  ASSERT_EQ(blocks.size(), 3u);
  // Three actions: 117 + 3 * 8 = 141.
  EXPECT_EQ(blocks[0].data.size(), 141u);
  EXPECT_EQ(fieldsOf(blocks[0])[3].Value, "一");
  EXPECT_EQ(fieldsOf(blocks[1])[3].Value, "二");
  EXPECT_EQ(fieldsOf(blocks[2])[3].Value, "三");
  const domain::ConfigData noEvents;
  EXPECT_TRUE(buildDeviceActions(noEvents, std::nullopt).empty());
}

// The count has one byte, so 256 is stored as 00. The records and the log are not cut: the log has
// 8 + 256 fields and states 256, and the block's length shows how many records follow.
TEST(DeviceActionBlock, ActionCountWrapsButEveryRecordIsWritten) {
  const domain::ConfigData config =
      room({device("A", 1, {1})},
           {event("A", 1, {card(std::vector<domain::SceneAction>(256, action("x")))})});
  Block block = onlyBlock(config);
  EXPECT_EQ(block.data.size(), 117u + 8 * 256);
  EXPECT_EQ(listing(block.data.substr(116, 1)), "00");
  EXPECT_EQ(fieldsOf(block)[7].Value, "256");
  EXPECT_EQ(fieldsOf(block).size(), 8u + 256);
}

TEST(DeviceActionBlock, CardLongerThanAFrameIsRefused) {
  struct Case {
    std::size_t actions;
    bool fits;
  };
  // 117 + 8 * 8176 = 65,525, exactly kMaxBlockBytes; with the 10 header bytes the frame reaches
  // 65,535, the most a 16-bit length can hold. One more action adds 8 bytes and is refused.
  const Case cases[] = {{8176, true}, {8177, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actions);
    domain::SceneCard sc = card(std::vector<domain::SceneAction>(c.actions, action("x")));
    sc.Alias = "全开";
    const domain::ConfigData config = room({device("A", 1, {1})}, {event("A", 1, {sc})});
    Block block = onlyBlock(config);
    if (c.fits) {
      EXPECT_FALSE(block.tooLong);
      EXPECT_EQ(block.data.size(), kMaxBlockBytes);
    } else {
      ASSERT_TRUE(block.tooLong);
      EXPECT_EQ(block.tooLong->Attribute, "actions");
      EXPECT_EQ(block.tooLong->Value, "8177");
      EXPECT_NE(block.tooLong->Reason.find("全开"), std::string::npos);
      // A refused block keeps just its type byte. Build can still report which kind of block
      // failed, and tooLong holds the attribute, the value and a reason that names the card.
      EXPECT_EQ(listing(block.data), "04");
    }
  }
}

}  // namespace
}  // namespace compile
