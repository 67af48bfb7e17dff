/*
 * Checks the JSON text of compile and publish answers, publish locks, configuration versions and
 * the template library. Some tests compare with literal text to fix member order, escaping and the
 * choice between null and leaving a member out; others decode the text and expect the same record.
 * Where a writer appends straight to a string, jsonText() serves as the reference and the two must
 * agree to the byte. Those outputs start with a prefix, which shows that the writer adds to the
 * caller's text and does not replace it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "internal/domain/compile_records.h"
#include "internal/domain/config_text.h"
#include "internal/domain/publish_records.h"
#include "internal/domain/template_library.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

using domain_test::decodeText;
using domain_test::jsonText;

// Returns the text without its marker, after checking that appendJson left the marker in place.
std::string compileText(const CompileResult& result) {
  std::string out = "prefix:";
  appendJson(out, result);
  EXPECT_EQ(out.substr(0, 7), "prefix:");
  return out.substr(7);
}

TEST(CompileResultJson, ErrorsAreNullUnlessSet) {
  CompileResult result;
  result.DatMD5 = "d41d8cd98f00b204e9800998ecf8427e";
  result.Logs = std::vector<CompileLogEntry>{
      {"configInfo", "编译配置信息", "", std::vector<CompileField>{{"帧号", "1/1"}}, "CC C0"}};
  EXPECT_EQ(compileText(result),
            R"({"datMd5":"d41d8cd98f00b204e9800998ecf8427e","logs":[{"blockType":"configInfo",)"
            R"("title":"编译配置信息","fields":[{"name":"帧号","value":"1/1"}],"bytes":"CC C0"}],)"
            R"("errors":null})");
  // datHex and unit were left out above while empty and must now appear at their fixed places. An
  // entry whose fields are unset writes null, unlike an empty list, which is written as [].
  result.DatHex = "ccc0";
  result.Logs->front().Unit = "u";
  result.Logs->push_back({"deviceExists", "设备存在", "", std::nullopt, "03"});
  EXPECT_EQ(
      compileText(result),
      R"({"datMd5":"d41d8cd98f00b204e9800998ecf8427e","datHex":"ccc0","logs":[{)"
      R"("blockType":"configInfo","title":"编译配置信息","unit":"u","fields":[{"name":"帧号",)"
      R"("value":"1/1"}],"bytes":"CC C0"},{"blockType":"deviceExists","title":"设备存在",)"
      R"("fields":null,"bytes":"03"}],"errors":null})");
  // A member left out must come back as empty text, and null as an unset optional, for the records
  // to be equal.
  CompileResult decoded;
  ASSERT_TRUE(decodeText(compileText(result), decoded));
  EXPECT_EQ(decoded, result);
}

TEST(CompileResultJson, ErrorEntryLeavesOutEmptyUnitAndBytes) {
  CompileResult result;
  result.Errors = std::vector<CompileErrorEntry>{{"deviceExists",
                                                  "设备存在",
                                                  "",
                                                  std::vector<CompileField>{},
                                                  "",
                                                  {"outputLoops", "3000", "r"}}};
  EXPECT_EQ(compileText(result),
            R"({"datMd5":"","logs":null,"errors":[{"blockType":"deviceExists","title":"设备存在",)"
            R"("fields":[],"error":{"attribute":"outputLoops","value":"3000","reason":"r"}}]})");
  CompileResult decoded;
  ASSERT_TRUE(decodeText(compileText(result), decoded));
  EXPECT_EQ(decoded, result);
  result.Errors->front().Unit = "u";
  result.Errors->front().Bytes = "03";
  result.Errors->push_back(result.Errors->front());
  // decoded still holds the one error from before, so this also shows that decoding replaces the
  // list: adding to it would give three entries, not two.
  ASSERT_TRUE(decodeText(compileText(result), decoded));
  EXPECT_EQ(decoded, result);
}

// Names, aliases and reasons come from the user: every text follows the answers' escaping rules.
TEST(CompileResultJson, TextsAreEscapedLikeEveryAnswer) {
  // Holds one of each kind that needs care: HTML characters, a quote, a backslash, a line break,
  // U+2028 and a byte that is not valid UTF-8.
  const std::string hostile = "<b>\"q\"&\\\n\u2028\xff";
  CompileResult result;
  result.Logs = std::vector<CompileLogEntry>{
      {hostile, hostile, hostile, std::vector<CompileField>{{hostile, hostile}}, hostile}};
  result.Errors = std::vector<CompileErrorEntry>{
      {hostile, hostile, hostile, std::nullopt, hostile, {hostile, hostile, hostile}}};
  std::string escaped;
  platform::json::writeString(escaped, hostile);
  EXPECT_EQ(escaped, R"("\u003cb\u003e\"q\"\u0026\\\n\u2028\ufffd")");
  std::string text = compileText(result);
  std::size_t count = 0;
  // The escaped form includes its quotation marks, so a match is a whole JSON string. The log
  // entry has six texts (type, title, unit, field name, field value, bytes) and the error entry
  // seven (type, title, unit, bytes, attribute, value, reason), which makes 13. A new text member
  // in either record changes the number.
  for (auto at = text.find(escaped); at != std::string::npos; at = text.find(escaped, at + 1))
    ++count;
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_TRUE(platform::json::parse(text).has_value());
}

TEST(PublishResultJson, ConfigurationFieldsSitAtTheTopLevel) {
  PublishResult result;
  // binMd5 is written even when empty, while an unset configuration adds no members at all, not
  // even a null.
  result.BinMD5 = "";
  EXPECT_EQ(jsonText(result), R"({"binMd5":""})");
  ConfigData config;
  config.HotelID = 1;
  config.RoomTypeID = 5;
  config.Version = 8;
  result.ConfigData = config;
  result.BinMD5 = "abc";
  EXPECT_EQ(
      jsonText(result),
      R"({"hotelId":1,"roomTypeId":5,"version":8,"devices":null,"events":null,"binMd5":"abc"})");
  PublishResult decoded;
  ASSERT_TRUE(decodeText(jsonText(result), decoded));
  EXPECT_EQ(decoded, result);
  // Text without configuration members must leave ConfigData unset; a default configuration would
  // look like a published one with zeros in it.
  PublishResult onlyMd5;
  ASSERT_TRUE(decodeText(R"({"binMd5":"x"})", onlyMd5));
  EXPECT_FALSE(onlyMd5.ConfigData.has_value());
}

// The publish answer is written straight to text; it is the text of its value.
TEST(PublishResultJson, TextWrittenStraightIsTheValuesText) {
  ConfigData config;
  config.Version = 3;
  config.Devices.emplace(1);
  (*config.Devices)[0].Name = "面板<1>";
  config.Events.emplace(1);
  (*config.Events)[0].Scenes.emplace(1);
  SceneAction action;
  // The keys go in as z, a, m and the values include a fraction, a null and an empty object, so
  // the two writers must agree on key order and on nested values.
  action.Params = bj::object{{"z", 1.5}, {"a", bj::array{"x", nullptr}}, {"m", bj::object{}}};
  (*config.Events)[0].Scenes->front().Actions = std::vector<SceneAction>{action};
  // Covers an answer with and without a configuration, each with an empty and a filled binMd5, as
  // the comma before binMd5 depends on whether members come before it.
  const PublishResult cases[] = {{std::nullopt, ""},
                                 {std::nullopt, "a&b"},
                                 {config, ""},
                                 {config, "d41d8cd98f00b204e9800998ecf8427e"}};
  for (const auto& result : cases) {
    SCOPED_TRACE(jsonText(result));
    std::string out = "prefix:";
    ASSERT_TRUE(appendJson(out, result));
    EXPECT_EQ(out, "prefix:" + jsonText(result));
  }
}

// The answer from the store's records gives the same text, whether the store kept the
// configuration's text or only the configuration; a kept text is taken as it is.
TEST(PublishResultJson, StoredAnswerIsThePublishAnswer) {
  ConfigData config;
  config.HotelID = 4;
  config.Version = 9;
  config.Devices.emplace(1);
  (*config.Devices)[0].Name = "面板<1> \"&\" \u2028";
  const auto shared = std::make_shared<const ConfigData>(config);
  // appendConfigText makes the text that a store would keep, so the third row must give the same
  // answer as writing the configuration itself.
  std::string configText;
  ASSERT_TRUE(appendConfigText(configText, config));
  const auto text = std::make_shared<const std::string>(configText);
  const struct Case {
    const char* name;
    StoredPublish stored;
    PublishResult same;
  } cases[] = {
      {"no configuration", {{nullptr, nullptr}, "a&b"}, {std::nullopt, "a&b"}},
      {"configuration only", {{shared, nullptr}, "0123"}, {config, "0123"}},
      {"configuration and its text", {{shared, text}, ""}, {config, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "prefix:", expected = "prefix:";
    ASSERT_TRUE(appendJson(out, c.stored));
    ASSERT_TRUE(appendJson(expected, c.same));
    EXPECT_EQ(out, expected);
  }
  // The kept text differs from the configuration, so the output shows which of the two was used.
  // binMd5 goes in before the closing brace of the kept text, so that text has to be a JSON
  // object.
  std::string out;
  ASSERT_TRUE(appendJson(
      out, StoredPublish{{shared, std::make_shared<const std::string>(R"({"kept":1})")}, "x"}));
  EXPECT_EQ(out, R"({"kept":1,"binMd5":"x"})");
}

TEST(PublishLockJson, WritesEveryField) {
  // Both times are text that carries its own offset, and they are written unchanged.
  PublishLock lock{1, 5, "张三", "2025-03-07T08:09:10+08:00", "2025-03-07T08:09:40+08:00"};
  EXPECT_EQ(
      jsonText(lock),
      R"({"hotelId":1,"roomTypeId":5,"lockedBy":"张三","lockedAt":"2025-03-07T08:09:10+08:00",)"
      R"("expiresAt":"2025-03-07T08:09:40+08:00"})");
  PublishLock decoded;
  ASSERT_TRUE(decodeText(jsonText(lock), decoded));
  EXPECT_EQ(decoded, lock);
}

TEST(ConfigVersionJson, ConfigJsonKeysSortedNameAndRemarkOmittedWhenEmpty) {
  // version is put in before devices but is written after it, so the output order does not come
  // from the order of insertion.
  bj::object config;
  config["version"] = 2;
  config["devices"] = nullptr;
  // The empty binMd5 is still written, while the empty configName and remark are left out; once
  // set, configName stands before publishedAt and remark comes last.
  ConfigVersion version{2, config, "0123", "", "", "2025-03-07T08:09:10Z", "admin", ""};
  EXPECT_EQ(jsonText(version),
            R"({"versionNo":2,"configJson":{"devices":null,"version":2},"configMd5":"0123",)"
            R"("binMd5":"","publishedAt":"2025-03-07T08:09:10Z","author":"admin"})");
  version.ConfigName = "3_Config-1001-A-B-250307080910";
  version.Remark = "回滚自 v2";
  EXPECT_EQ(jsonText(version),
            R"({"versionNo":2,"configJson":{"devices":null,"version":2},"configMd5":"0123",)"
            R"("binMd5":"","configName":"3_Config-1001-A-B-250307080910",)"
            R"("publishedAt":"2025-03-07T08:09:10Z","author":"admin","remark":"回滚自 v2"})");
}

TEST(TemplateLibraryJson, ListsAreNullUntilSetAndEntriesKeepTheirForm) {
  TemplateLibrary library;
  EXPECT_EQ(jsonText(library), R"({"customSceneTemplates":null,"customActionGroups":null})");
  ASSERT_TRUE(decodeText(
      R"({"customSceneTemplates":[{"z":1,"a":[true,"<"]}],"customActionGroups":[]})", library));
  EXPECT_EQ(jsonText(library),
            R"({"customSceneTemplates":[{"a":[true,"\u003c"],"z":1}],"customActionGroups":[]})");
  // One entry that is a plain number makes the whole document fail to decode.
  EXPECT_FALSE(decodeText(R"({"customActionGroups":[1]})", library));
}

// The library's answer is written straight to text: the same text as its value written.
TEST(TemplateLibraryJson, TextIsTheValueWritten) {
  const std::string hostile = "\"\\/\b\f\n\r\t\x01\x1f\x7f<script>\u2028é中文\U0001F600\xff";
  // The hostile text serves as a key as well as a value, since keys need the same escaping. An
  // empty key, negative zero and 1e300 are further forms on which two writers could differ.
  bj::object entry{
      {"name", hostile},
      {hostile, bj::array{1.5, -0.0, 1e300, nullptr, true}},
      {"steps", bj::array{bj::object{{"z", hostile}, {"a", bj::object{{"y", 1.0}, {"b", 2.0}}}}}},
      {"", bj::object{}}};
  std::vector<bj::value> many;
  for (int i = 0; i < 3000; ++i) {
    bj::object e = entry;
    e["n"] = static_cast<double>(i);
    // Entries 0, 7, 14 and so on are null, so the large lists mix nulls with objects.
    many.push_back(i % 7 == 0 ? bj::value(nullptr) : bj::value(std::move(e)));
  }
  using List = std::optional<std::vector<bj::value>>;
  struct Case {
    const char* name;
    TemplateLibrary library;
  } cases[] = {
      {"empty library", {}},
      {"empty lists", {List(std::vector<bj::value>{}), List(std::vector<bj::value>{})}},
      {"one list null", {std::nullopt, List(std::vector<bj::value>{entry})}},
      {"null and hostile entries",
       {List(std::vector<bj::value>{nullptr, entry, bj::object{}}), std::nullopt}},
      {"large library", {List(many), List(many)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "prefix:";
    ASSERT_TRUE(appendJson(out, c.library));
    const std::string want = jsonText(c.library);
    // A plain comparison, because EXPECT_EQ would print both texts in full, which for the large
    // library is thousands of entries.
    EXPECT_TRUE(out == "prefix:" + want);
    // The length must be exact and counts the library's text alone, without the prefix.
    EXPECT_EQ(jsonLength(c.library), want.size());
  }
  // JSON has no form for NaN, so the writer and the length must both refuse. A length given for
  // text that cannot be written would promise an answer that never comes.
  TemplateLibrary unwritable{List(std::vector<bj::value>{bj::object{{"x", std::nan("")}}}), {}};
  std::string out;
  EXPECT_FALSE(appendJson(out, unwritable));
  EXPECT_FALSE(jsonLength(unwritable));
}

}  // namespace
}  // namespace domain
