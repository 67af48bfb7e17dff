/*
 * Checks digestConfig against fixed digests, so a change to the configuration's text form or to
 * the hashing shows up here. The digest is 16 bytes written as 32 hex digits, and it comes with
 * the configuration as a JSON object.
 */
#include <gtest/gtest.h>

#include "internal/domain/config_digest.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

TEST(ConfigDigest, FirstSixteenBytesOfTheSha256OfTheCompactText) {
  // The text {"version":1,"devices":null,"events":null}; its SHA-256 begins with these bytes.
  ConfigData config;
  config.Version = 1;
  auto digest = digestConfig(config);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->Digest, "df43c92fef4ff4edea202b204fee7f85");
  EXPECT_EQ(digest->JSON,
            platform::json::parse(R"({"version":1,"devices":null,"events":null})")->as_object());
}

TEST(ConfigDigest, HashesTheEscapedTextWithSortedParams) {
  // One action whose params were given in unsorted order and hold "<", ">" and "&".
  ConfigData config;
  bj::object params;
  // Inserted b before a, because the object keeps insertion order and the expected text can then
  // only come from sorting. The 1.0 is expected as 1.
  params["b"] = "<&>";
  params["a"] = 1.0;
  SceneAction action;
  action.Params = params;
  SceneCard card;
  card.Actions = std::vector<SceneAction>{action};
  ConfigEvent event;
  event.Scenes = std::vector<SceneCard>{card};
  config.Events = std::vector<ConfigEvent>{event};
  const std::string text =
      R"({"version":0,"devices":null,"events":[{"id":"","loopAddr":0,"eventType":"","scenes":[{)"
      R"("id":"","enabled":false,"sceneNo":0,"compileNo":0,"alias":"","execMode":"",)"
      R"("conditionMask":0,"actions":[{"id":"","method":"","params":{"a":1,)"
      R"("b":"\u003c\u0026\u003e"},"outputLoop":"","outputDevice":""}]}]}]})";
  auto digest = digestConfig(config);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->Digest, "bb319e451bd17839338775ac9f9e915c");
  EXPECT_EQ(domain_test::jsonText(config), text);
  // Object equality ignores member order, so the order is pinned by the text comparison, not by
  // this one.
  EXPECT_EQ(digest->JSON, platform::json::parse(text)->as_object());
}

}  // namespace
}  // namespace domain
