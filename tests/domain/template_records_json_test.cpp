/*
 * Checks the JSON form of device templates and configuration templates. Device templates have
 * typed lists, so they are tested for null against empty lists, for a round trip and for wrong
 * types at several depths. A configuration template instead carries an arbitrary JSON value, which
 * has to come back with its key order and number kinds intact.
 */
#include <gtest/gtest.h>

#include "internal/domain/config_template.h"
#include "internal/domain/device_template.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

using domain_test::decodeText;
using domain_test::jsonText;

TEST(DeviceTemplateJson, UnsetListsAreNullAndEmptyTextsLeftOut) {
  DeviceTemplate tpl;
  tpl.ID = "dt-1";
  tpl.DeviceID = "unknown";
  tpl.Name = "面板";
  tpl.Status = kTemplatePending;
  EXPECT_EQ(jsonText(tpl),
            R"({"id":"dt-1","deviceId":"unknown","name":"面板","status":"pending",)"
            R"("published":false,"inputLoops":null,"outputLoops":null,"events":null,)"
            R"("loopGroups":null})");
  // Setting an empty list changes the output from null to [], while the lists left unset remain
  // null.
  tpl.InputLoops.emplace();
  // The empty second text is the group's enUs, which is dropped from the output.
  tpl.LoopGroups = std::vector<DeviceTemplateLoopGroup>{{"照明", "", "DO"}};
  EXPECT_EQ(jsonText(tpl), R"({"id":"dt-1","deviceId":"unknown","name":"面板","status":"pending",)"
                           R"("published":false,"inputLoops":[],"outputLoops":null,"events":null,)"
                           R"("loopGroups":[{"name":"照明","loopType":"DO"}]})");
}

// The text is already in the writer's key order, so it must come back unchanged. It also records a
// difference between the lists: an empty termId is written for an output loop but left out for an
// input loop.
TEST(DeviceTemplateJson, RoundTripsEveryField) {
  const std::string text =
      R"({"id":"dt-2","deviceId":"dev-1","deviceName":"床头面板","modelId":"m2","name":"床头",)"
      R"("enUs":"Bedside","anchor":"i18n_4","termId":"t4","status":"approved","published":true,)"
      R"("inputLoops":[{"loopAddr":1,"devType":16,"name":"按键1","type":"Key","groupName":"照明",)"
      R"("termId":"t9"},{"loopAddr":2,"devType":16,"name":"按键2","type":"Key"}],)"
      R"("outputLoops":[{"termId":"","termName":"背光","type":"Backlight","loopAddr":1,)"
      R"("devType":17,"groupName":"背光"}],)"
      R"("events":[{"id":"ev1","loopAddr":1,"eventType":"单击","scenes":[]}],)"
      R"("loopGroups":[{"name":"照明","enUs":"Lighting","loopType":"DO"}]})";
  DeviceTemplate tpl;
  ASSERT_TRUE(decodeText(text, tpl));
  EXPECT_EQ(jsonText(tpl), text);
}

TEST(DeviceTemplateJson, WrongTypesFail) {
  for (const char* body : {R"({"inputLoops":{}})", R"({"outputLoops":[{"loopAddr":"1"}]})",
                           R"({"events":[{"loopAddr":1.5}]})", R"({"published":"yes"})",
                           R"({"loopGroups":[1]})", "[]"}) {
    SCOPED_TRACE(body);
    DeviceTemplate tpl;
    EXPECT_FALSE(decodeText(body, tpl));
  }
}

// Unlike the sorted free-form keys elsewhere, z stays ahead of a here. 12345678901234567890 is
// above the signed 64-bit limit but fits an unsigned one; as a double it would lose its last
// digits. Only the spelling may change: outer spaces go and "<" is escaped.
TEST(ConfigTemplateJson, ConfigIsKeptAsItArrived) {
  struct Case {
    const char* config;  // as sent
    const char* want;    // as written back
  } cases[] = {
      // Keys keep their order; integers stay integers.
      {R"({"z":1,"a":{"y":2,"b":[3,4.5]}})", R"({"z":1,"a":{"y":2,"b":[3,4.5]}})"},
      {R"([1,"two",null])", R"([1,"two",null])"},
      {R"("text")", R"("text")"},
      {"12345678901234567890", "12345678901234567890"},
      {R"( { "k" : "<b>" } )", R"({"k":"\u003cb\u003e"})"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    ConfigTemplate tpl;
    ASSERT_TRUE(decodeText(std::string(R"({"name":"n","config":)") + c.config + "}", tpl));
    EXPECT_EQ(jsonText(tpl), std::string(R"({"id":"","name":"n","status":"","published":false,)") +
                                 R"("config":)" + c.want + "}");
  }
}

// An absent config is written exactly like one sent as null, so the two cannot be told apart
// afterwards.
TEST(ConfigTemplateJson, AbsentConfigIsNullAndOptionalTextsAreLeftOut) {
  ConfigTemplate tpl;
  ASSERT_TRUE(decodeText(R"({"ID":"ct-1","NAME":"套房","enus":"Suite","status":"approved"})", tpl));
  EXPECT_EQ(jsonText(tpl),
            R"({"id":"ct-1","name":"套房","enUs":"Suite","status":"approved","published":false,)"
            R"("config":null})");
}

}  // namespace
}  // namespace domain
