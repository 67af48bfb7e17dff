// Request bodies parse into an arena whose memory is reused by the next body: what a decode
// keeps must live in storage of its own.

#include <gtest/gtest.h>

#include "internal/domain/device_model.h"
#include "internal/domain/room_config.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

using domain_test::jsonText;

// A room whose actions carry nested free-form parameters, large enough for a kept block.
ConfigData roomWithParams(const std::string& tag) {
  ConfigData config;
  config.Version = 1;
  config.Events.emplace();
  for (int e = 0; e < 100; ++e) {
    ConfigEvent event;
    event.ID = tag + std::to_string(e);
    event.Scenes.emplace(1);
    event.Scenes->front().Actions.emplace();
    for (int a = 0; a < 4; ++a) {
      SceneAction action;
      action.OutputLoop = tag + "回路" + std::to_string(a);
      action.Params = bj::object{
          {"Delay", static_cast<double>(a)},
          {"nested",
           bj::object{{"tag", tag + "很长的一段文字，放不进短字符串里" + std::to_string(e)},
                      {"list", bj::array{tag, static_cast<double>(e), nullptr}}}}};
      event.Scenes->front().Actions->push_back(action);
    }
    config.Events->push_back(event);
  }
  return config;
}

bool inDefaultStorage(const bj::object& o) {
  return o.storage().get() == bj::storage_ptr().get();
}

TEST(BodyArena, DecodedRecordsOutliveTheBodysArena) {
  const ConfigData want = roomWithParams("甲");
  const std::string text = jsonText(want);
  ASSERT_GT(text.size(), 64u * 1024);

  ConfigData first;
  ASSERT_TRUE(platform::json::decodeBody(text, first));
  // Later bodies take the same memory and write over it.
  for (const char* tag : {"乙", "丙"}) {
    ConfigData other;
    ASSERT_TRUE(platform::json::decodeBody(jsonText(roomWithParams(tag)), other));
  }
  EXPECT_EQ(first, want);
  for (const auto& event : *first.Events)
    for (const auto& action : *event.Scenes->front().Actions) {
      ASSERT_TRUE(action.Params.has_value());
      EXPECT_TRUE(inDefaultStorage(*action.Params));
      EXPECT_TRUE(inDefaultStorage(action.Params->at("nested").as_object()));
    }
}

TEST(BodyArena, ModelContentOutlivesTheBodysArena) {
  DeviceModel want;
  want.ModelName = std::vector<std::string>{"条件", ""};
  bj::object content;
  for (int i = 0; i < 2000; ++i)
    content["键" + std::to_string(i)] = bj::object{{"值", "一段文字" + std::to_string(i)}};
  want.ContentJSON = content;
  const std::string text = jsonText(want);

  DeviceModel first;
  ASSERT_TRUE(platform::json::decodeBody(text, first));
  DeviceModel other;
  ASSERT_TRUE(platform::json::decodeBody(text, other));
  ASSERT_TRUE(first.ContentJSON.has_value());
  EXPECT_TRUE(inDefaultStorage(*first.ContentJSON));
  EXPECT_EQ(jsonText(first), text);
  EXPECT_EQ(jsonText(other), text);
}

}  // namespace
}  // namespace domain
