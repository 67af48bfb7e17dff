#include "internal/service/compile/answer_text.h"

#include <gtest/gtest.h>
#include <memory>

#include <string>
#include <vector>

#include "internal/platform/json.h"
#include "tests/compile/bytes.h"
#include "tests/compile/loops.h"

namespace compile {
namespace {

using compile_test::inputLoop;
using compile_test::localTime;
using compile_test::outputLoop;

const platform::Time kRelease = localTime(2025, 3, 7, 8, 9, 10, 8 * 3600);

// Texts the answer must escape: JSON and HTML specials, control characters, U+2028, invalid
// and cut UTF-8 (also where a text meets the arrows of an action text), four-byte sequences.
const std::vector<std::string> kHostile = {"<b>\"q\"&\\\n\u2028\xff",
                                           "\xe5\x9b",
                                           "\xe5\x9b\xbe",
                                           "😀x",
                                           "\xed\xa0\x80",
                                           "\x01\x1f\t\r",
                                           "",
                                           "\xc0\xaf",
                                           "a\u2029b",
                                           "\xf0\x9f"};

std::string hostile(std::size_t i, const std::string& around) {
  return kHostile[i % kHostile.size()] + around + kHostile[(i * 7 + 3) % kHostile.size()];
}

// Two devices, each with loops, and two events whose cards act on known and unknown loops.
domain::ConfigData room(bool hostileTexts) {
  std::size_t k = 0;
  auto text = [&](const std::string& s) { return hostileTexts ? hostile(k++, s) : s; };
  domain::ConfigData config;
  config.Version = 9;
  domain::ConfigDevice panel;
  panel.DeviceID = "p";
  panel.Name = text("面板");
  panel.InputLoops =
      std::vector<domain::InputLoop>{inputLoop(1, text("按键")), inputLoop(-70000, text("键2"))};
  domain::ConfigDevice relay;
  relay.DeviceID = "r";
  relay.Name = text("继电器");
  relay.DeviceAddr = -3;
  relay.OutputLoops =
      std::vector<domain::OutputLoop>{outputLoop(2, "L", text("灯")), outputLoop(3, "M")};
  config.Devices = std::vector<domain::ConfigDevice>{panel, relay};
  domain::SceneCard card;
  card.Alias = text("回家");
  card.ExecMode = text("睡眠");
  card.CompileNo = -5;
  for (std::string loop : {"L", "M", "无"}) {
    domain::SceneAction action;
    action.OutputLoop = hostileTexts && loop == "无" ? text(loop) : loop;
    action.Method = text("SetRelay");
    card.Actions = card.Actions.value_or(std::vector<domain::SceneAction>{});
    card.Actions->push_back(action);
  }
  domain::ConfigEvent event;
  event.DeviceID = "p";
  event.LoopAddr = 1;
  event.EventType = text("单击");
  event.Scenes = std::vector<domain::SceneCard>{card, domain::SceneCard{}, card};
  domain::ConfigEvent unknownLoop = event;
  unknownLoop.LoopAddr = 99;
  config.Events = std::vector<domain::ConfigEvent>{event, unknownLoop};
  return config;
}

domain::CompileContext context(bool hostileTexts) {
  domain::CompileContext c;
  auto text = [&](std::size_t i, const std::string& s) { return hostileTexts ? hostile(i, s) : s; };
  c.Author = text(0, "张三");
  c.ToolVersion = text(1, "1.2.3");
  c.HotelName = text(2, "酒店");
  c.HotelCode = 4294967295u;
  c.HotelGroupName = text(3, "组");
  c.RoomTypeName = text(4, "房型");
  c.MCUName = text(5, "MCU");
  c.ExecModeCodes = domain::ExecModeTable{{text(6, "睡眠"), 7}};
  return c;
}

// The answer written from the image is the answer the records give, byte for byte, and reads
// back as those records. The context is gone by the time the answer is written.
TEST(AnswerText, SameTextAsTheAnswerRecords) {
  struct Case {
    const char* name;
    bool hostileTexts;
    void (*change)(domain::ConfigData&);
    bool refused;
  };
  const Case cases[] = {
      {"plain texts", false, [](domain::ConfigData&) {}, false},
      {"hostile texts", true, [](domain::ConfigData&) {}, false},
      {"empty configuration", false, [](domain::ConfigData& c) { c = {}; }, false},
      {"device block too long after logged frames", true,
       [](domain::ConfigData& c) { (*c.Devices)[1].OutputLoops->resize(3000); }, true},
      {"action block too long after logged frames", true,
       [](domain::ConfigData& c) {
         auto& actions = *(*(*c.Events)[1].Scenes)[0].Actions;
         actions.resize(8200, actions.front());
       },
       true},
      {"more frames than the header can number", false,
       [](domain::ConfigData& c) {
         (*c.Events)[0].Scenes->resize(65535, (*(*c.Events)[0].Scenes)[0]);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::ConfigData config = room(c.hostileTexts);
    c.change(config);
    for (bool withModes : {true, false}) {
      domain::CompileContext ctx = context(c.hostileTexts);
      if (!withModes) ctx.ExecModeCodes.reset();
      const Image image = Build(std::make_shared<const domain::ConfigData>(config), ctx, kRelease);
      ctx = {};  // the log keeps its own copy of the context's texts
      ASSERT_EQ(image.refused(), c.refused);
      const domain::CompileResult records = MakeResult(image);
      std::string expected;
      domain::appendJson(expected, records);
      std::string text = "[";  // appended to what is already there
      appendAnswerJson(text, image);
      EXPECT_EQ(text, "[" + expected);

      domain::CompileResult decoded;
      ASSERT_TRUE(platform::json::decodeBody(text.substr(1), decoded));
      // Invalid UTF-8 is written as U+FFFD: only valid texts read back as they were.
      if (!c.hostileTexts) {
        EXPECT_EQ(decoded, records);
      }
    }
  }
}

// Escaping a text piece by piece gives the text escaped whole, when the pieces meet next to an
// ASCII character (as an action text's parts meet its arrows).
TEST(AnswerText, ActionTextPartsEscapeAsTheWholeText) {
  for (const auto& device : kHostile) {
    for (const auto& loop : kHostile) {
      SCOPED_TRACE(device + "|" + loop);
      const std::string whole = device + " → 回路[" + loop + "] → 方法[" + device + "]";
      std::string expected;
      platform::json::writeString(expected, whole);
      std::string pieces = "\"";
      for (std::string_view part :
           {std::string_view(device), std::string_view(" → 回路["), std::string_view(loop),
            std::string_view("] → 方法["), std::string_view(device), std::string_view("]")})
        platform::json::writeStringContent(pieces, part);
      pieces += '"';
      EXPECT_EQ(pieces, expected);
    }
  }
}

}  // namespace
}  // namespace compile
