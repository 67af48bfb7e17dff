/*
 * Pins the JSON form of a room configuration and of the records around it: the payload to persist,
 * the save request and the compile context. One fully populated configuration and its exact text
 * act as a pair, compared in both directions, so a change to a field has to be made in both.
 * Tables then cover what the large sample cannot show: which keys are left out when empty, which
 * numbers are refused, and how null, unknown keys and letter case are treated. Free-form action
 * parameters get their own test because their numbers are read as doubles.
 */
#include <gtest/gtest.h>

#include <limits>

#include "internal/domain/room_config.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

using domain_test::decodeText;
using domain_test::jsonText;

// A configuration that sets every field, and the exact text it is written as.
ConfigData fullConfig() {
  // The values are given by position. A field inserted into one of these records shifts those
  // after it, so this function and kFullConfigText have to be changed together.
  InputLoop in{1, "K1", "按键1", "DI", 5, std::vector<std::string>{"Key"}, "in", true};
  OutputLoop out{3, "L1", "主灯", "主机", "Relay", "DO", 6, std::vector<std::string>{}, "out"};
  bj::object params;
  params["a"] = "x<y";  // inserted before "Delay": the written keys are sorted
  // This must be a double because decoding turns numbers in params into doubles, and an integer 5
  // would not compare equal after reading back. It is still written as 5.
  params["Delay"] = 5.0;
  SceneAction action{"a1", "SetRelay", params, "L1", "主机", "t1"};
  // The mask is the largest 64-bit value, 18446744073709551615. Passing it through a signed
  // integer or a double on the way would change its digits.
  SceneCard card{"s1",
                 true,
                 5,
                 0,
                 "回家",
                 "正常",
                 std::numeric_limits<std::uint64_t>::max(),
                 std::vector<SceneAction>{action}};
  ConfigEvent event{"e1", "d1", 1, "双击", std::vector<SceneCard>{card}};
  ConfigDevice device{
      "d1", "主机", "host", "m1", 16, std::vector<InputLoop>{in}, std::vector<OutputLoop>{out},
      "bc", "cond", 0};
  // The empty texts in this group and in the alias term are left out of the written form, while
  // their false flags stay. The alias term's unset typeRange is written as null.
  LoopGroup group{"g1", "灯光", "", "", "", "DO", false, true, ""};
  AliasTerm alias{"alias-1", "主灯", "", "", "", std::nullopt, "", "", false, false, ""};
  return ConfigData{1,
                    2,
                    3,
                    std::vector<ConfigDevice>{device},
                    std::vector<ConfigEvent>{event},
                    std::vector<LoopGroup>{group},
                    std::vector<AliasTerm>{alias}};
}

constexpr std::string_view kFullConfigText =
    R"({"hotelId":1,"roomTypeId":2,"version":3,"devices":[{"deviceId":"d1","name":"主机",)"
    R"("kind":"host","modelId":"m1","deviceType":16,"inputLoops":[{"loopAddr":1,"name":"K1",)"
    R"("alias":"按键1","type":"DI","devType":5,"baseClasses":["Key"],"ioType":"in",)"
    R"("locked":true}],"outputLoops":[{"loopAddr":3,"name":"L1","alias":"主灯",)"
    R"("deviceName":"主机","blockName":"Relay","type":"DO","devType":6,"baseClasses":[],)"
    R"("ioType":"out"}],"baseClassModel":"bc","conditionModel":"cond","deviceAddr":0}],)"
    R"("events":[{"id":"e1","deviceId":"d1","loopAddr":1,"eventType":"双击","scenes":[{"id":"s1",)"
    R"("enabled":true,"sceneNo":5,"compileNo":0,"alias":"回家","execMode":"正常",)"
    R"("conditionMask":18446744073709551615,"actions":[{"id":"a1","method":"SetRelay",)"
    R"("params":{"Delay":5,"a":"x\u003cy"},"outputLoop":"L1","outputDevice":"主机",)"
    R"("outputTermId":"t1"}]}]}],"customGroups":[{"id":"g1","name":"灯光","loopType":"DO",)"
    R"("published":false,"enabled":true}],"customAliasTerms":[{"id":"alias-1","name":"主灯",)"
    R"("typeRange":null,"published":false,"enabled":false}]})";

TEST(ConfigDataJson, WritesEveryFieldInOrder) {
  EXPECT_EQ(jsonText(fullConfig()), kFullConfigText);
}

// Equality holds although some keys were left out of the text: an absent text reads back as empty,
// and a null typeRange stays unset, just as fullConfig has them.
TEST(ConfigDataJson, ReadsBackWhatItWrites) {
  ConfigData decoded;
  ASSERT_TRUE(decodeText(kFullConfigText, decoded));
  EXPECT_EQ(decoded, fullConfig());
}

// The rules differ by key. Zero hotelId and roomTypeId are dropped but version 0 is written; unset
// devices and events become null, whereas the custom lists are dropped both when unset and when
// empty. In an action an empty outputTermId is dropped but an empty outputDevice is kept.
TEST(ConfigDataJson, OmissionRules) {
  struct Case {
    const char* name;
    ConfigData config;
    std::string_view want;
  };
  ConfigDevice bare;
  ConfigDevice addressed;
  addressed.DeviceAddr = 0;  // present, so written even though it is 0
  ConfigEvent noDeviceId;
  SceneAction noParams;
  SceneCard card;
  // The records are built from the inside out, since each vector takes a copy: a change made to
  // the action or the card after this point would not reach the event.
  card.Actions = std::vector<SceneAction>{noParams};
  noDeviceId.Scenes = std::vector<SceneCard>{card};
  const Case cases[] = {
      {"zero ids and no custom lists", ConfigData{},
       R"({"version":0,"devices":null,"events":null})"},
      {"set empty lists are arrays, empty custom lists are left out",
       ConfigData{0, 0, 4, std::vector<ConfigDevice>{}, std::vector<ConfigEvent>{},
                  std::vector<LoopGroup>{}, std::vector<AliasTerm>{}},
       R"({"version":4,"devices":[],"events":[]})"},
      {"device without address and with address 0",
       ConfigData{0, 0, 0, std::vector<ConfigDevice>{bare, addressed}, std::nullopt, std::nullopt,
                  std::nullopt},
       R"({"version":0,"devices":[{"deviceId":"","name":"","kind":"","modelId":"",)"
       R"("deviceType":0,"inputLoops":null,"outputLoops":null},{"deviceId":"","name":"",)"
       R"("kind":"","modelId":"","deviceType":0,"inputLoops":null,"outputLoops":null,)"
       R"("deviceAddr":0}],"events":null})"},
      {"event without device id, action without params",
       ConfigData{0, 0, 0, std::nullopt, std::vector<ConfigEvent>{noDeviceId}, std::nullopt,
                  std::nullopt},
       R"({"version":0,"devices":null,"events":[{"id":"","loopAddr":0,"eventType":"",)"
       R"("scenes":[{"id":"","enabled":false,"sceneNo":0,"compileNo":0,"alias":"","execMode":"",)"
       R"("conditionMask":0,"actions":[{"id":"","method":"","params":null,"outputLoop":"",)"
       R"("outputDevice":""}]}]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonText(c.config), c.want);
  }
}

// Numbers are judged by value, not by spelling: 1e2 is accepted as 100. The limits are tested one
// step beyond the range: 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds,
// and 18446744073709551616 is 2^64, one more than the mask holds. Reading stops after the first
// complete value, so trailing text does not matter.
TEST(ConfigDataJson, DecodingRules) {
  struct Case {
    const char* name;
    std::string_view body;
    bool ok;
  };
  const Case cases[] = {
      {"integral exponent", R"({"version":1e2})", true},
      {"fraction in an integer", R"({"version":1.5})", false},
      {"integer out of range", R"({"version":9223372036854775808})", false},
      {"text for an integer", R"({"hotelId":"1"})", false},
      {"fraction deep inside", R"({"devices":[{"inputLoops":[{"loopAddr":2.5}]}]})", false},
      {"largest condition mask",
       R"({"events":[{"scenes":[{"conditionMask":18446744073709551615}]}]})", true},
      {"condition mask over 64 bits",
       R"({"events":[{"scenes":[{"conditionMask":18446744073709551616}]}]})", false},
      {"negative condition mask", R"({"events":[{"scenes":[{"conditionMask":-1}]}]})", false},
      {"params not an object", R"({"events":[{"scenes":[{"actions":[{"params":[1]}]}]}]})", false},
      {"number for a boolean", R"({"devices":[{"inputLoops":[{"locked":1}]}]})", false},
      {"unknown keys and trailing text", R"({"nope":{"x":1},"version":2} trailing)", true},
      {"malformed", R"({"version":)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh configuration, and only success or failure is compared, not
    // what was decoded.
    ConfigData config;
    EXPECT_EQ(decodeText(c.body, config).has_value(), c.ok);
  }
}

// Version is set to 9 first, so that a null that reset the field to 0 would be noticed.
TEST(ConfigDataJson, DecodesKeysIgnoringCaseAndKeepsFieldsOnNull) {
  ConfigData config;
  config.Version = 9;
  ASSERT_TRUE(decodeText(
      R"({"HOTELID":7,"roomtypeid":8,"version":null,"Devices":[{"DeviceAddr":17}]})", config));
  EXPECT_EQ(config.HotelID, 7);
  EXPECT_EQ(config.RoomTypeID, 8);
  EXPECT_EQ(config.Version, 9);
  // The size is asserted before the element is read, so a wrong count ends the test here instead
  // of indexing past the end.
  ASSERT_TRUE(config.Devices && config.Devices->size() == 1);
  EXPECT_EQ((*config.Devices)[0].DeviceAddr, 17);
  EXPECT_FALSE(config.Events.has_value());
}

// Big is 2^53 + 1, the first whole number a double cannot represent. It is rounded to
// 9007199254740992, and that is what the written text shows below. The conversion also reaches
// numbers nested in objects and arrays.
TEST(ConfigDataJson, ParamsKeepTheirJsonTypesWithNumbersAsDoubles) {
  SceneAction action;
  ASSERT_TRUE(decodeText(
      R"({"params":{"Delay":5,"DelayUnit":1.5,"Big":9007199254740993,"Nested":{"n":[2]},"t":"5"}})",
      action));
  ASSERT_TRUE(action.Params);
  const auto& p = *action.Params;
  EXPECT_TRUE(p.at("Delay").is_double());
  EXPECT_EQ(p.at("Delay").get_double(), 5.0);
  EXPECT_EQ(p.at("DelayUnit").get_double(), 1.5);
  EXPECT_TRUE(p.at("Big").is_double());
  EXPECT_TRUE(p.at("Nested").at("n").at(0).is_double());
  EXPECT_TRUE(p.at("t").is_string());
  EXPECT_EQ(jsonText(action),
            R"({"id":"","method":"","params":{"Big":9007199254740992,"Delay":5,)"
            R"("DelayUnit":1.5,"Nested":{"n":[2]},"t":"5"},"outputLoop":"","outputDevice":""})");
}

// The payload differs from ConfigData in one key: unset customGroups is written as null and an
// empty list as [], where ConfigData leaves both out. Alias terms are dropped either way.
TEST(PersistPayloadJson, CustomGroupsAlwaysWrittenAliasTermsOmittedWhenEmpty) {
  PersistPayload payload;
  payload.Version = 2;
  EXPECT_EQ(jsonText(payload), R"({"version":2,"devices":null,"events":null,"customGroups":null})");
  payload.CustomGroups = std::vector<LoopGroup>{};
  payload.CustomAliasTerms = std::vector<AliasTerm>{};
  EXPECT_EQ(jsonText(payload), R"({"version":2,"devices":null,"events":null,"customGroups":[]})");
}

// The execution mode table must not cross the JSON border in either direction. The request spells
// the key in two ways because keys are matched without regard to case, and neither may fill the
// field.
TEST(SaveConfigRequestJson, ContextIsOptionalAndNeverCarriesExecutionModes) {
  SaveConfigRequest request;
  ASSERT_TRUE(decodeText(R"({"configData":{"version":2,"devices":[]},"remark":"r",)"
                         R"("context":{"author":"张三","hotelCode":1001,"mcuName":"M",)"
                         R"("execModeCodes":{"正常":1},"ExecModeCodes":{"正常":1}}})",
                         request));
  EXPECT_EQ(request.ConfigData.Version, 2);
  EXPECT_EQ(request.Remark, "r");
  ASSERT_TRUE(request.Context.has_value());
  EXPECT_EQ(request.Context->HotelCode, 1001u);
  EXPECT_FALSE(request.Context->ExecModeCodes.has_value());

  // The table is set by hand here, since decoding leaves it unset and the writing side could not
  // be tested otherwise.
  request.Context->ExecModeCodes = ExecModeTable{{"正常", 1}};
  EXPECT_EQ(jsonText(request),
            R"({"configData":{"version":2,"devices":[],"events":null,"customGroups":null},)"
            R"("remark":"r","context":{"author":"张三","toolVersion":"","hotelName":"",)"
            R"("hotelCode":1001,"hotelGroupName":"","roomTypeName":"","mcuName":"M"}})");

  // A null context leaves the field unset, and an unset context is then left out instead of being
  // written as null. The empty remark is dropped too.
  SaveConfigRequest withoutContext;
  ASSERT_TRUE(decodeText(R"({"configData":{},"context":null})", withoutContext));
  EXPECT_FALSE(withoutContext.Context.has_value());
  EXPECT_EQ(jsonText(withoutContext),
            R"({"configData":{"version":0,"devices":null,"events":null,"customGroups":null}})");
}

// 4294967295 is 2^32 - 1, the largest value that fits. The next number and -1 must be refused, not
// wrapped around to 0 and 4294967295.
TEST(CompileContextJson, HotelCodeIsUnsigned32Bits) {
  struct Case {
    std::string_view body;
    bool ok;
    std::uint32_t want;
  };
  const Case cases[] = {
      {R"({"hotelCode":4294967295})", true, 4294967295u},
      {R"({"hotelCode":4294967296})", false, 0},
      {R"({"hotelCode":-1})", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    CompileContext context;
    EXPECT_EQ(decodeText(c.body, context).has_value(), c.ok);
    // Rows that must fail carry 0 only as a filler, so the value is compared for accepted bodies
    // alone.
    if (c.ok) {
      EXPECT_EQ(context.HotelCode, c.want);
    }
  }
}

}  // namespace
}  // namespace domain
