// The model import end to end through the running server: prepare, match (with the stand-in
// translator, without a provider, and with a failing one), publish, then export and xml;
// and the answers of every failure.

#include <gtest/gtest.h>

#include <thread>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "mock/temp_dir.h"
#include "service/fake_translator.h"
#include "service/model_fixture.h"

namespace {

using apitest::Reply;
using testutil::FakeTranslator;

namespace bj = platform::json::bj;

// Spells out the whole reply, closing newline included, so that tests compare bodies byte for
// byte. The message goes in unescaped, so a text holding a quote or backslash would not match a
// JSON answer.
std::string failure(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}

// Checks the success envelope and returns a copy of its "data", which outlives the parsed reply. A
// body that is no object, or one whose "data" is missing or no object, yields an empty object; a
// later at() on that throws, which fails the test.
bj::object dataOf(const Reply& r) {
  auto v = platform::json::parse(r.body);
  EXPECT_TRUE(v && v->is_object() && v->as_object().at("success").as_bool()) << r.body;
  if (!v || !v->is_object()) return {};
  const auto* data = v->as_object().if_contains("data");
  return data != nullptr && data->is_object() ? data->as_object() : bj::object();
}

// {"xml": text} as a request body.
std::string xmlBody(const std::string& xml) {
  // Serialising through the JSON library escapes the quotes and line breaks of the XML, which
  // pasting it into a literal would not.
  bj::object o;
  o["xml"] = xml;
  return *platform::json::toText(o);
}

// Each test calls start itself, before any call, because whether a translator is configured must
// be settled before the router is built. Members are destroyed in reverse order, so the server
// goes before the directory and the translator it uses.
class ImportAPITest : public ::testing::Test {
 protected:
  // Writes empty term and model files first, so ids and counts in the tests start from nothing.
  // With translate false the provider settings keep their defaults.
  void start(bool translate) {
    testutil::writeFile(dir / "terms.json", "[]");
    testutil::writeFile(dir / "models.json", "[]");
    cfg.DataDir = dir.path();
    if (translate) {
      cfg.I18NTranslateProvider = "baidu";
      cfg.BaiduTranslateAppID = FakeTranslator::kAppID;
      cfg.BaiduTranslateSecretKey = FakeTranslator::kSecret;
      cfg.BaiduTranslateBaseURL = fake.baseURL();
    }
    // The repository and the router are both built from cfg here, so every setting has to be in
    // place by now.
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    // Port 0 lets the system pick a free port, which call reads back through port(). A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  apitest::Reply call(const std::string& method, const std::string& target,
                      const std::string& body = "") {
    return apitest::send(server->port(), method, target, body);
  }

  FakeTranslator fake;
  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(ImportAPITest, PrepareMatchPublishExport) {
  start(true);
  // Must come before the match, which is when the English is asked for.
  fake.learn("客控主机", "Room host");

  auto prepared = call("POST", "/api/models/import/prepare", xmlBody(testutil::kHostModelXML));
  ASSERT_EQ(prepared.status, 200) << prepared.body;
  auto p = dataOf(prepared);
  EXPECT_EQ(p.at("modelType"), "host");
  EXPECT_EQ(p.at("meta").at("name"), "客控主机");
  EXPECT_EQ(p.at("fieldCount"), 6);

  auto matched = call("POST", "/api/models/import/match", xmlBody(testutil::kHostModelXML));
  ASSERT_EQ(matched.status, 200) << matched.body;
  auto m = dataOf(matched);
  EXPECT_EQ(m.at("matched"), 0);
  // The dictionary began empty, so nothing matched. Four new terms serve five mappings, so at
  // least two mappings share a term.
  EXPECT_EQ(m.at("created"), 4);
  EXPECT_EQ(m.at("mappings").as_array().size(), 5u);
  // One request carried all four new texts. The same count after the second match shows that no
  // further one was sent.
  EXPECT_EQ(fake.seen().size(), 1u);
  // The rewritten XML carries term ids beside its texts, as in [客控主机,i18n_101]; the second match
  // and the publish both start from it.
  const std::string anchoredXML(m.at("xml").as_string());

  // The dictionary now holds the four texts with their English.
  auto terms = dataOf(call("GET", "/api/i18n/terms?domain=model"));
  EXPECT_EQ(terms.at("total"), 4);
  EXPECT_EQ(terms.at("items").as_array()[0].at("enUs"), "Room host");
  EXPECT_EQ(terms.at("items").as_array()[0].at("translateStatus"), "auto_translated");

  // A second match finds everything and asks the translator nothing.
  auto again = dataOf(call("POST", "/api/models/import/match", xmlBody(anchoredXML)));
  // Texts already anchored need no mapping, and the XML comes back unchanged, so matching twice is
  // harmless.
  EXPECT_EQ(again.at("mappings").as_array().size(), 0u);
  EXPECT_EQ(again.at("xml").as_string(), anchoredXML);
  EXPECT_EQ(fake.seen().size(), 1u);

  bj::object publish;
  publish["xml"] = anchoredXML;
  publish["modelName"] = "客控主机 A/B:C";
  publish["modelNameEn"] = "Host A";
  publish["remark"] = "";
  publish["version"] = 3;
  publish["groupId"] = "mg1";
  publish["usageConditions"] = bj::object{{"roomTypes", bj::array{"大床房"}}};
  auto published = call("POST", "/api/models/import/publish", *platform::json::toText(publish));
  ASSERT_EQ(published.status, 200) << published.body;
  auto model = dataOf(published);
  const std::string id(model.at("modelId").as_string());
  EXPECT_EQ(model.at("status"), "active");
  EXPECT_EQ(model.at("version"), 3);
  // The single remark sent is answered as a pair, here two empty strings. The extra parentheses
  // keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(model.at("remark"), (bj::array{"", ""}));
  EXPECT_EQ(model.at("usageConditions").at("roomTypes"), (bj::array{"大床房"}));
  EXPECT_EQ(model.at("modelName").as_array()[0], "客控主机 A/B:C");

  // The stored model is in the catalogue.
  EXPECT_EQ(call("GET", "/api/models/" + id).status, 200);

  auto exported = call("GET", "/api/models/" + id + "/export");
  ASSERT_EQ(exported.status, 200);
  // rfind with position 0 can only find a match at the very start, so this tests a prefix.
  EXPECT_EQ(exported.body.rfind(R"(<?xml version="1.0" encoding="utf-8"?>)"
                                "\n<DeviceModeInfo>",
                                0),
            0u)
      << exported.body;
  // The name given at publishing does not reach the file: DEV_NAME keeps its own text and term id.
  EXPECT_NE(exported.body.find("<DEV_NAME>[客控主机,i18n_101]</DEV_NAME>"), std::string::npos);
  // Together with the next check, this requires exactly one newline at the end.
  EXPECT_EQ(exported.body.back(), '\n');
  EXPECT_NE(exported.body.substr(exported.body.size() - 2), "\n\n");

  auto xml = call("GET", "/api/models/" + id + "/xml");
  ASSERT_EQ(xml.status, 200);
  EXPECT_EQ(dataOf(xml).at("xml").as_string(), exported.body);
}

TEST_F(ImportAPITest, MatchWithoutAProviderCreatesTermsWithoutEnglish) {
  start(false);
  auto r = call("POST", "/api/models/import/match", xmlBody(testutil::kHostModelXML));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(dataOf(r).at("created"), 4);
  auto terms = dataOf(call("GET", "/api/i18n/terms"));
  for (const auto& t : terms.at("items").as_array()) {
    // The key must be absent altogether, not present with an empty text.
    EXPECT_EQ(t.as_object().if_contains("enUs"), nullptr);
    EXPECT_EQ(t.at("translateStatus"), "pending");
  }
}

TEST_F(ImportAPITest, MatchWithAFailingProviderStillSucceeds) {
  start(true);
  // Every text is new, so the match does turn to the translator and meets this error; it must
  // still answer 200 with all five mappings.
  fake.respondWith(500, "upstream exploded");
  auto r = call("POST", "/api/models/import/match", xmlBody(testutil::kHostModelXML));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(dataOf(r).at("mappings").as_array().size(), 5u);
  // The provider's secret must not leak into the answer when the translation fails.
  EXPECT_EQ(r.body.find(FakeTranslator::kSecret), std::string::npos);
}

TEST_F(ImportAPITest, ConcurrentMatchesOfOneFileShareTheirNewTerms) {
  start(true);
  constexpr int kRequests = 8;
  // Sized before the threads start, so each writes only its own slot and no lock is needed; join
  // comes before the slots are read.
  std::vector<std::string> xmls(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i)
    threads.emplace_back([&, i] {
      auto r = call("POST", "/api/models/import/match", xmlBody(testutil::kHostModelXML));
      if (r.status == 200) xmls[i] = dataOf(r).at("xml").as_string();
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(xmls[i], xmls[0]) << i;
  // A failed request leaves its slot empty, and eight empty slots would pass the comparison above.
  EXPECT_FALSE(xmls[0].empty());
  // Eight requests that each made their own terms would leave 32.
  EXPECT_EQ(dataOf(call("GET", "/api/i18n/terms")).at("total"), 4);
}

TEST_F(ImportAPITest, FailuresAnswerAsTheTableSays) {
  start(false);
  // An empty answer marks the case whose message ends in the XML parser's own words; only its
  // beginning is compared.
  struct Case {
    std::string method, target, body;
    long status;
    std::string answer;
  } cases[] = {
      {"POST", "/api/models/import/prepare", "{", 400, failure("BAD_REQUEST", "请求体格式错误")},
      {"POST", "/api/models/import/match", R"({"xml":1})", 400,
       failure("BAD_REQUEST", "请求体格式错误")},
      {"POST", "/api/models/import/publish", R"({"version":"x"})", 400,
       failure("BAD_REQUEST", "请求体格式错误")},
      {"POST", "/api/models/import/prepare", xmlBody("<a>"), 400, ""},
      {"POST", "/api/models/import/prepare", xmlBody("<Other/>"), 400,
       failure("MODEL_PARSE_FAILED", "ParseError: 无法识别模型类型，根元素非法")},
      {"POST", "/api/models/import/prepare", xmlBody("<DeviceModeInfo/>"), 400,
       failure("MODEL_PARSE_FAILED",
               "ParseError at DeviceModeInfo: 无法识别模型类型，缺少DEV_BASIC_CLASS_FILENAME/"
               "DEV_CONDICTION_FILENAME/DEV_INTERFACE引用字段")},
      {"POST", "/api/models/import/match", xmlBody(""), 400,
       failure("MODEL_PARSE_FAILED", "ParseError: XML解析失败: 无根元素")},
      {"POST", "/api/models/import/publish", xmlBody("<ConfigConcitons/>"), 400,
       failure("MODEL_PARSE_FAILED",
               "ParseError at ConfigConcitons: 条件模型缺少CondictionGroup和ExecludeMode")},
      {"GET", "/api/models/m404/export", "", 404, failure("MODEL_NOT_FOUND", "模型不存在")},
      {"GET", "/api/models/m404/xml", "", 404, failure("MODEL_NOT_FOUND", "模型不存在")},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output; the EXPECT checks below let the remaining cases run
    // on.
    SCOPED_TRACE(c.target + " " + c.body);
    auto r = call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status);
    if (!c.answer.empty()) {
      EXPECT_EQ(r.body, c.answer);
    } else {
      EXPECT_EQ(
          r.body.rfind(
              R"({"success":false,"code":"MODEL_PARSE_FAILED","message":"ParseError: XML解析失败: )",
              0),
          0u)
          << r.body;
    }
  }
}

}  // namespace
