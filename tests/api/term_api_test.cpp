// The term endpoints through the running server on a development store: paging, the sync
// protocol, matching, updates and ad-hoc translation through a stand-in of the provider.

#include <gtest/gtest.h>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "mock/temp_dir.h"
#include "service/fake_translator.h"

namespace {

using apitest::Reply;
using testutil::FakeTranslator;

namespace bj = platform::json::bj;

// `data` is pasted in as raw JSON, so the caller supplies it already encoded and in the exact key
// order expected. The result is the whole body including its final newline, which makes an
// equality check cover formatting as well as values.
std::string ok(const std::string& data) {
  return R"({"success":true,"data":)" + data + "}\n";
}
// Code and message are inserted without escaping, so neither may contain a quote or a backslash.
std::string failure(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}

// The `data` object of a success answer.
bj::object dataOf(const Reply& r) {
  auto v = platform::json::parse(r.body);
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. The failure is recorded and the body printed, then the guard below keeps a failed
  // parse from being dereferenced.
  EXPECT_TRUE(v && v->is_object() && v->as_object().at("success").as_bool()) << r.body;
  if (!v || !v->is_object()) return {};
  const auto* data = v->as_object().if_contains("data");
  return data != nullptr && data->is_object() ? data->as_object() : bj::object();
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty store and its
// first created term is t1.
class TermAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store files are in place before the server is built over this directory.
    testutil::writeFile(dir / "terms.json", "[]");
    testutil::writeFile(dir / "models.json", "[]");
    cfg.DataDir = dir.path();
    cfg.I18NTranslateProvider = "baidu";
    cfg.BaiduTranslateAppID = FakeTranslator::kAppID;
    cfg.BaiduTranslateSecretKey = FakeTranslator::kSecret;
    cfg.BaiduTranslateBaseURL = fake.baseURL();
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    // Port 0 lets the system pick a free port, which `call` reads back from the server. A fatal
    // failure here skips the test body.
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  Reply call(const std::string& method, const std::string& target, const std::string& body = "") {
    return apitest::send(server->port(), method, target, body);
  }
  // A failed ASSERT leaves only this helper; the calling test carries on.
  void create(const std::string& body) {
    auto r = call("POST", "/api/i18n/terms", body);
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // Members are destroyed in reverse order, so the server goes before the directory and the
  // provider it was configured with.
  FakeTranslator fake;
  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(TermAPITest, CreateThenListInPages) {
  auto created =
      call("POST", "/api/i18n/terms", R"({"zhCn":"开关","domain":"model","enUs":"Switch"})");
  ASSERT_EQ(created.status, 200);
  const auto& t = dataOf(created);
  EXPECT_EQ(t.at("termId"), "t1");
  EXPECT_EQ(t.at("anchor"), "i18n_101");
  EXPECT_EQ(t.at("translateStatus"), "pending");
  // Terms 2 to 23 join the first one, giving 23 in "model"; the term without a domain below makes
  // 24 in all.
  for (int i = 2; i <= 23; ++i)
    create(R"({"zhCn":"文本)" + std::to_string(i) + R"(","domain":"model"})");
  create(R"({"zhCn":"无域"})");

  // Unparsable numbers fall back to page 1 and size 20, while page 0 is echoed as 0 yet still
  // yields 20 items. Page 2 holds the remaining 23 - 20 = 3. A keyword ignores case and narrows
  // the total, but the version stays that of the domain, 23 after 23 creates.
  struct Case {
    std::string query;
    std::int64_t page, pageSize, total, items, version;
  } cases[] = {
      // No domain: every term, and the version of the terms without a domain.
      {"", 1, 20, 24, 20, 1},
      {"?domain=model&page=x&pageSize=y", 1, 20, 23, 20, 23},
      {"?domain=model&page=2&pageSize=20", 2, 20, 23, 3, 23},
      {"?domain=model&page=0", 0, 20, 23, 20, 23},
      {"?domain=model&keyword=SWITCH", 1, 20, 1, 1, 23},
      {"?domain=ui", 1, 20, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = call("GET", "/api/i18n/terms" + c.query);
    ASSERT_EQ(r.status, 200);
    const auto& d = dataOf(r);
    EXPECT_EQ(d.at("page").as_int64(), c.page);
    EXPECT_EQ(d.at("pageSize").as_int64(), c.pageSize);
    EXPECT_EQ(d.at("total").as_int64(), c.total);
    EXPECT_EQ(static_cast<std::int64_t>(d.at("items").as_array().size()), c.items);
    EXPECT_EQ(d.at("version").as_int64(), c.version);
  }
  // Keys in the order of the answer record.
  auto empty = call("GET", "/api/i18n/terms?domain=ui");
  // Lookups by key can't see ordering, so the full body is compared.
  EXPECT_EQ(empty.body, ok(R"({"items":[],"page":1,"pageSize":20,"total":0,"version":0})"));
}

TEST_F(TermAPITest, SyncModeAnswersUnchangedOrTheWholeDomain) {
  create(R"({"zhCn":"开关","domain":"model"})");
  create(R"({"zhCn":"调光","domain":"ui"})");

  auto state = call("GET", "/api/i18n/sync-state");
  ASSERT_EQ(state.status, 200);
  // Without a domain the sync state is that of "model", unlike the plain list, which spans all
  // terms.
  EXPECT_EQ(dataOf(state).at("domain"), "model");
  EXPECT_EQ(dataOf(state).at("version"), 1);
  EXPECT_EQ(dataOf(state).at("tombstones"), 0);
  EXPECT_EQ(dataOf(call("GET", "/api/i18n/sync-state?domain=ui")).at("domain"), "ui");

  EXPECT_EQ(call("GET", "/api/i18n/terms?version=1").body, ok(R"({"unchanged":true,"version":1})"));
  // A version that isn't a positive number still selects sync mode: the total is 1, the "model"
  // term alone, where paging would count both.
  for (const char* v : {"abc", "0", "-1"}) {
    SCOPED_TRACE(v);
    auto full = call("GET", std::string("/api/i18n/terms?version=") + v);
    const auto& d = dataOf(full);
    EXPECT_EQ(d.at("unchanged"), false);
    EXPECT_EQ(d.at("version"), 1);
    EXPECT_EQ(d.at("total"), 1);
    EXPECT_EQ(d.at("items").as_array()[0].at("zhCn"), "开关");
  }
  EXPECT_EQ(call("GET", "/api/i18n/terms?version=5&domain=none").body,
            ok(R"({"unchanged":false,"version":0})"));
}

TEST_F(TermAPITest, UpdateUsesThePathIdAndMergesTexts) {
  create(R"({"zhCn":"开关","domain":"model","enUs":"Switch"})");
  create(R"({"zhCn":"调光","domain":"model"})");
  auto r = call("PUT", "/api/i18n/terms/t2", R"({"termId":"t1","enUs":"Dimmer","reviewed":true})");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto& t = dataOf(r);
  // The id in the path wins over the t1 in the body, and zhCn, absent from the body, keeps its
  // value.
  EXPECT_EQ(t.at("termId"), "t2");
  EXPECT_EQ(t.at("zhCn"), "调光");
  EXPECT_EQ(t.at("enUs"), "Dimmer");
  EXPECT_EQ(t.at("reviewed"), true);
  // The one hit is t1, whose English text the update of t2 left alone.
  EXPECT_EQ(dataOf(call("GET", "/api/i18n/terms?keyword=switch")).at("total"), 1);

  EXPECT_EQ(call("PUT", "/api/i18n/terms/t9", R"({"enUs":"x"})").body,
            failure("TERM_NOT_FOUND", "词条不存在"));
  EXPECT_EQ(call("PUT", "/api/i18n/terms/t1", "[").body, failure("BAD_REQUEST", "请求体格式错误"));
  EXPECT_EQ(testutil::readFile(dir / "terms_sync.json"), R"({"model":1})");
}

TEST_F(TermAPITest, MatchAnswersTheMatchedTextsInByteOrder) {
  create(R"({"zhCn":"调光","domain":"model"})");
  create(R"({"zhCn":"开关","domain":"model"})");
  create(R"({"zhCn":"窗帘","domain":"ui"})");
  // The padded text matches once trimmed, the "ui" term is left out by the domain, and the empty
  // value adds no key.
  auto r =
      call("POST", "/api/i18n/match", R"({"values":[" 调光 ","开关","窗帘",""],"domain":"model"})");
  ASSERT_EQ(r.status, 200);
  const auto& d = dataOf(r);
  std::vector<std::string> keys;
  for (const auto& kv : d) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"开关", "调光"}));  // U+5F00 before U+8C03
  EXPECT_EQ(d.at("调光").at("termId"), "t1");
  EXPECT_EQ(call("POST", "/api/i18n/match", R"({"values":["无"],"domain":"model"})").body,
            ok("{}"));
}

TEST_F(TermAPITest, TranslateThroughTheProvider) {
  fake.learn("开关", "Switch");
  auto r = call("POST", "/api/i18n/translate", R"({"text":" 开关 ","target":"fr"})");
  EXPECT_EQ(r.body, ok(R"({"translation":"Switch"})"));
  ASSERT_EQ(fake.seen().size(), 1u);
  // The requested "fr" is not passed on; the provider is asked for "en". The text was trimmed too,
  // since the fake learned it without spaces.
  EXPECT_EQ(fake.seen()[0].param("to"), "en");
  EXPECT_TRUE(fake.seen()[0].signatureOK);

  // The provider reports this error with HTTP 200, so the failure has to be recognised from the
  // body. The text is the one just translated, so the 503 also shows that the earlier result isn't
  // reused.
  fake.respondWith(200, R"({"error_code":"58001","error_msg":"INVALID_LANG_PAIR"})");
  auto refused = call("POST", "/api/i18n/translate", R"({"text":"开关"})");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body,
            failure("TRANSLATE_FAILED", "translate: baidu translate: 58001 INVALID_LANG_PAIR"));
  EXPECT_EQ(refused.body.find(FakeTranslator::kSecret), std::string::npos);

  // Blank text in a valid body and a missing body are told apart by their codes.
  EXPECT_EQ(call("POST", "/api/i18n/translate", R"({"text":"   "})").body,
            failure("TEXT_REQUIRED", "待翻译文本不能为空"));
  EXPECT_EQ(call("POST", "/api/i18n/translate", "").body, failure("BAD_REQUEST", "请求体格式错误"));
}

}  // namespace
