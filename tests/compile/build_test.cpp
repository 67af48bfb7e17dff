/*
 * Compiles small hotel-room configurations with Build and checks the resulting image, its logs and
 * its errors, then what MakeResult and the JSON writers turn them into. An image is a run of
 * frames: the config-info block comes first, then a block per device, then one per scene card with
 * actions, and each frame adds 10 header bytes to its block. The tests compute offsets from those
 * sizes, so a change to a block's layout moves the numbers here too. A configuration that cannot
 * be framed gives errors and no bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"
#include "internal/service/compile/answer_text.h"
#include "internal/service/compile/build.h"
#include "tests/compile/bytes.h"
#include "tests/compile/fields.h"
#include "tests/compile/loops.h"

namespace compile {
namespace {

using compile_test::fieldLines;
using compile_test::inputLoop;
using compile_test::listing;
using compile_test::localTime;
using compile_test::outputLoop;

// The instant is 00:09:10 UTC, shown as 08:09:10 in a zone eight hours east. Frames and logs carry
// the local reading, so the offset matters as much as the instant.
const platform::Time kRelease = localTime(2025, 3, 7, 8, 9, 10, 8 * 3600);

// Two devices, and one event with a card that has an action and one that has none.
domain::ConfigData twoDevicesOneCard() {
  domain::ConfigData config;
  config.Version = 7;
  domain::ConfigDevice panel;
  panel.DeviceID = "p";
  panel.InputLoops = std::vector<domain::InputLoop>{inputLoop(1)};
  domain::ConfigDevice relay;
  relay.DeviceID = "r";
  relay.OutputLoops = std::vector<domain::OutputLoop>{outputLoop(2, "L")};
  config.Devices = std::vector<domain::ConfigDevice>{panel, relay};
  domain::SceneAction action;
  // The action finds its device through the loop name, so "L" must stay equal to the name given to
  // the relay's output loop above.
  action.OutputLoop = "L";
  domain::SceneCard withAction;
  withAction.Actions = std::vector<domain::SceneAction>{action};
  domain::ConfigEvent event;
  event.LoopAddr = 1;
  // The bare card has no action list and yields no frame. The total is therefore four: config
  // info, two devices and one card.
  event.Scenes = std::vector<domain::SceneCard>{domain::SceneCard{}, withAction};
  config.Events = std::vector<domain::ConfigEvent>{event};
  return config;
}

// A configuration that only the compiling function held, with texts of its own in the log.
Image compiledFromLocal() {
  domain::ConfigData local = twoDevicesOneCard();
  (*local.Devices)[0].Name = "床头面板";
  (*local.Devices)[1].Name = "灯光继电器";
  // Moving into a shared object leaves the texts with the pointer, since `local` is gone once this
  // function returns and the log is rendered only later.
  return Build(std::make_shared<const domain::ConfigData>(std::move(local)),
               domain::CompileContext{}, kRelease);
}

// The image owns what its log shows: a configuration can only be handed over shared, so an
// image returned from where its configuration was made (and copies of it) stays whole.
TEST(Build, ImageOwnsTheConfigurationItsLogShows) {
  static_assert(!std::is_invocable_v<decltype(Build), const domain::ConfigData&,
                                     const domain::CompileContext&, const platform::Time&>,
                "a configuration the caller keeps must not be lent to an image");
  domain::ConfigData kept = twoDevicesOneCard();
  (*kept.Devices)[0].Name = "床头面板";
  (*kept.Devices)[1].Name = "灯光继电器";
  std::string want;
  appendAnswerJson(want, Build(std::make_shared<const domain::ConfigData>(kept), {}, kRelease));
  // Without this check the comparisons below could pass on answers that both lack the device
  // names.
  ASSERT_NE(want.find("灯光继电器"), std::string::npos);

  const Image image = compiledFromLocal();
  const Image copy = Image(compiledFromLocal());
  for (const Image* shown : {&image, &copy}) {
    std::string answer;
    appendAnswerJson(answer, *shown);
    EXPECT_EQ(answer, want);
  }
}

TEST(Build, EmptyConfigurationIsOneFramePaddedTo224Bytes) {
  const domain::ConfigData config;
  Image image =
      Build(std::make_shared<const domain::ConfigData>(config), domain::CompileContext{}, kRelease);
  // The block has 213 bytes and the header 10, which makes 223; one zero byte fills the image up
  // to 224.
  ASSERT_EQ(image.bytes.size(), 224u);
  // DF 00 is 223 with the low byte first: the length in the header counts the header itself but
  // not the padding.
  EXPECT_EQ(listing(image.bytes.substr(0, 10).substr(0, 4)), "CC C0 DF 00");
  // Bytes 6 to 9 hold the frame number and the total, two bytes each with the low byte first. The
  // fifth byte is already the block's type.
  EXPECT_EQ(listing(image.bytes.substr(6, 5)), "01 00 01 00 01");
  EXPECT_EQ(image.bytes.back(), '\0');
  EXPECT_TRUE(image.errors.empty());
  ASSERT_EQ(image.logs.size(), 1u);
  // Copied by value, because the result is a temporary and a reference into its list would dangle
  // after this statement.
  const auto logs = *MakeResult(image).Logs;
  const auto& entry = logs[0];
  EXPECT_EQ(entry.BlockType, "configInfo");
  EXPECT_EQ(entry.Title, "编译配置信息");
  EXPECT_EQ(entry.Unit, "");
  EXPECT_EQ(fieldLines(*entry.Fields),
            (std::vector<std::string>{
                "帧号=1/1", "长度=223", "作者=", "工具版本=", "发布时间=2025-03-07 08:09:10",
                "酒店名称=", "酒店代号=0", "项目分组=", "房型名称=", "配置版本=0", "MCU名称="}));
  // The log lists the 223 frame bytes and leaves out the padding.
  EXPECT_EQ(entry.Bytes, listing(image.bytes.substr(0, 223)));
}

TEST(Build, FramesNumberedInOrderAndImagePadded) {
  const domain::ConfigData config = twoDevicesOneCard();
  Image image =
      Build(std::make_shared<const domain::ConfigData>(config), domain::CompileContext{}, kRelease);
  ASSERT_EQ(image.logs.size(), 4u);
  const auto logs = *MakeResult(image).Logs;
  const char* types[] = {"configInfo", "deviceExists", "deviceExists", "deviceAction"};
  const char* titles[] = {"编译配置信息", "设备存在", "设备存在", "事件动作"};
  // Header plus block: 10 + 213 for config info, 10 + 80 + 4 for the panel's one input loop, 10 +
  // 80 + 32 for the relay's one output loop, and 10 + 117 + 8 for the card's one action.
  const std::size_t lengths[] = {223, 94, 122, 135};
  std::size_t offset = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& entry = logs[i];
    EXPECT_EQ(entry.BlockType, types[i]);
    EXPECT_EQ(entry.Title, titles[i]);
    EXPECT_EQ((*entry.Fields)[0].Value, std::to_string(i + 1) + "/4");
    EXPECT_EQ((*entry.Fields)[1].Value, std::to_string(lengths[i]));
    // Each log shows exactly the frame's bytes, frame after frame in the image.
    EXPECT_EQ(entry.Bytes, listing(image.bytes.substr(offset, lengths[i])));
    // The braces build a string of exactly four characters, zeros included; a C string literal
    // would end at the first zero. For the second frame this gives 02 00 04 00.
    EXPECT_EQ(listing(image.bytes.substr(offset + 6, 4)),
              listing(std::string{static_cast<char>(i + 1), 0, 4, 0}));
    offset += lengths[i];
  }
  // 223 + 94 + 122 + 135 = 574. Padding is added once, after the last frame, and brings the image
  // to 576.
  EXPECT_EQ(offset, 574u);
  EXPECT_EQ(image.bytes.size(), 576u);
  EXPECT_EQ(listing(image.bytes.substr(574)), "00 00");
  // The config-info block carries the configuration's version.
  EXPECT_EQ(listing(image.bytes.substr(10 + 144, 3)), "07 00 00");
}

TEST(Build, ExecutionModesComeFromTheContext) {
  domain::ConfigData config = twoDevicesOneCard();
  (*(*config.Events)[0].Scenes)[1].ExecMode = "睡眠";
  domain::CompileContext context;
  context.ExecModeCodes = domain::ExecModeTable{{"睡眠", 9}};
  Image image = Build(std::make_shared<const domain::ConfigData>(config), context, kRelease);
  ASSERT_EQ(image.logs.size(), 4u);
  // The card's frame starts at 439, behind the config info and both devices. Adding 10 for the
  // header and 49 for the mode byte's place in the block leads to byte 498.
  std::size_t actionFrame = 223 + 94 + 122;
  EXPECT_EQ(listing(image.bytes.substr(actionFrame + 10 + 49, 1)), "09");
}

TEST(MakeResult, LowerCaseHexAndMd5OfTheWholeImage) {
  const domain::ConfigData config = twoDevicesOneCard();
  Image image =
      Build(std::make_shared<const domain::ConfigData>(config), domain::CompileContext{}, kRelease);
  // Taken before MakeResult runs, so the expected hex and MD5 do not depend on what that call
  // leaves in the image.
  std::string bytes = image.bytes;
  domain::CompileResult result = MakeResult(image);
  EXPECT_EQ(result.DatHex, platform::crypto::hex(bytes));
  EXPECT_EQ(result.DatHex.substr(0, 4), "ccc0");
  // Two digits per byte, with the two padding bytes included: 1152 characters.
  EXPECT_EQ(result.DatHex.size(), 576u * 2);
  EXPECT_EQ(result.DatMD5, platform::crypto::md5Hex(bytes));
  ASSERT_TRUE(result.Logs && result.Logs->size() == 4u);
  EXPECT_EQ(result.Logs->front().Bytes.substr(0, 5), "CC C0");
  EXPECT_FALSE(result.Errors.has_value());

  std::string text;
  domain::appendJson(text, result);
  EXPECT_EQ(text.substr(0, 10), R"({"datMd5":)");
  EXPECT_EQ(text.substr(text.size() - 15), R"(,"errors":null})");
}

// The release time is written into the config-info block down to the second, so one second changes
// the image and its MD5. The equal pair shows that nothing else varies between two builds of the
// same input.
TEST(MakeResult, AnotherSecondGivesAnotherMd5) {
  const domain::ConfigData config = twoDevicesOneCard();
  auto md5At = [&](const platform::Time& t) {
    return MakeResult(Build(std::make_shared<const domain::ConfigData>(config),
                            domain::CompileContext{}, t))
        .DatMD5;
  };
  EXPECT_EQ(md5At(kRelease), md5At(kRelease));
  EXPECT_NE(md5At(kRelease), md5At(kRelease.add(std::chrono::seconds(1))));
}

TEST(Build, DeviceBlockLongerThanAFrameRefusesTheImage) {
  domain::ConfigData config = twoDevicesOneCard();
  auto& big = (*config.Devices)[1];
  big.Name = "大设备";
  // 80 + 32 * 3000 = 96,080 bytes, more than a 16-bit frame length can state. Resizing keeps the
  // first loop "L", so the card's action still resolves.
  big.OutputLoops->resize(3000);
  Image image =
      Build(std::make_shared<const domain::ConfigData>(config), domain::CompileContext{}, kRelease);
  EXPECT_TRUE(image.refused());
  EXPECT_TRUE(image.bytes.empty());
  // The frames before the refused block keep their logs, numbered of the full total.
  ASSERT_EQ(image.logs.size(), 2u);
  // The total still counts the refused device and the card behind it, although neither gets a log.
  EXPECT_EQ((*(*MakeResult(image).Logs)[1].Fields)[0].Value, "2/4");
  ASSERT_EQ(image.errors.size(), 1u);
  const auto& error = image.errors[0];
  EXPECT_EQ(error.BlockType, "deviceExists");
  EXPECT_EQ(error.Title, "设备存在");
  EXPECT_EQ(error.Bytes, "");
  EXPECT_EQ(error.Error.Attribute, "outputLoops");
  EXPECT_EQ(error.Error.Value, "3000");
  EXPECT_EQ((*error.Fields)[0].Value, "大设备");

  domain::CompileResult result = MakeResult(image);
  EXPECT_EQ(result.DatMD5, "");
  EXPECT_EQ(result.DatHex, "");
  ASSERT_TRUE(result.Errors && result.Errors->size() == 1u);
  std::string text;
  domain::appendJson(text, result);
  // A refused image leaves the key out of the JSON altogether instead of writing an empty string.
  EXPECT_EQ(text.find(R"("datHex")"), std::string::npos);
  EXPECT_NE(text.find(R"("errors":[{"blockType":"deviceExists")"), std::string::npos);
}

// Frame numbers have 16 bits, so 65535 is the highest total. Here even the logs stay empty, unlike
// the refusal of a single long block.
TEST(Build, MoreFramesThanTheHeaderCanNumberRefusesTheImage) {
  domain::SceneAction action;
  domain::SceneCard card;
  card.Actions = std::vector<domain::SceneAction>{action};
  domain::ConfigEvent event;
  // One frame per card plus the config-info frame makes 65536, one too many.
  event.Scenes = std::vector<domain::SceneCard>(65535, card);
  domain::ConfigData config;
  config.Events = std::vector<domain::ConfigEvent>{event};
  Image image =
      Build(std::make_shared<const domain::ConfigData>(config), domain::CompileContext{}, kRelease);
  EXPECT_TRUE(image.bytes.empty());
  EXPECT_TRUE(image.logs.empty());
  ASSERT_EQ(image.errors.size(), 1u);
  EXPECT_EQ(image.errors[0].Error.Attribute, "frames");
  EXPECT_EQ(image.errors[0].Error.Value, "65536");
}

}  // namespace
}  // namespace compile
