// How the server reads what clients and files send, through the running server: numbers
// correctly rounded into the compiled image and the answers, raw template configurations kept
// as sent, strings that never fail a body, whole data files and tokens, record keys under
// case folding, and query and path texts decoded part by part.

#include <gtest/gtest.h>

#include <string>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/domain/config_template.h"
#include "internal/platform/crypto.h"
#include "internal/platform/json.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/session_service.h"
#include "mock/temp_dir.h"
#include "service/room_fixtures.h"

namespace {

namespace bj = platform::json::bj;
using apitest::Reply;
using testutil::readFile;
using testutil::writeFile;

constexpr const char* kSecret = "json-reading-test-secret";

std::string ok(const std::string& data) {
  return R"({"success":true,"data":)" + data + "}\n";
}

// Replaces the one `from` in `text` with `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class JsonReadingAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "config.json", R"({"version":1,"devices":[],"events":[]})");
    writeFile(dir / "models.json", testrooms::kModels);
    writeFile(dir / "aliases.json", "[]");
    writeFile(dir / "config-templates.json", "[]");
    cfg.DataDir = dir.path();
    cfg.SessionSecret = kSecret;
  }
  void start() {
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  Reply call(const std::string& method, const std::string& target, const std::string& body = "",
             const std::vector<std::string>& headers = {}) {
    if (!server) start();
    return apitest::send(server->port(), method, target, body, headers);
  }
  std::string admin() {
    service::SessionService sessions(kSecret, std::chrono::hours(1));
    return "Authorization: Bearer " + *sessions.Issue("root", true);
  }

  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
  const std::string room = "/api/hotels/1/room-types/2/config";
};

// The compile body of the fixture room whose one action has `"Delay":<delay>`.
std::string compileBody(const std::string& delay) {
  auto scene = testrooms::configOf(testrooms::sceneRoom(1, "", ""));
  std::string config = *platform::json::toText(toJson(scene));
  return R"({"configData":)" + replaced(config, R"("Delay":0)", R"("Delay":)" + delay) +
         R"(,"context":{"author":"a","hotelName":"h","hotelCode":1}})";
}

TEST_F(JsonReadingAPITest, CompiledDelaysAreTheNearestDoubleTruncated) {
  struct Case {
    std::string delay;
    std::string sameAs;  // the integer text that must compile to the same image
  } cases[] = {
      {"0.9999999999999999", "0"},
      {"1.9999999999999998", "1"},
      {"99.99999999999999", "99"},
      {"2.9999999999999996", "2"},
      {"2.99999999999999999", "3"},  // nearer to 3 than to the double
                                     // below it
      {"4.5e-324", "0"},
      {"255.99999999999997", "255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    Reply got = call("POST", room + "/compile", compileBody(c.delay));
    Reply want = call("POST", room + "/compile", compileBody(c.sameAs));
    ASSERT_EQ(got.status, 200) << got.body;
    // The frames after the config-info frame: that one holds the release time, which differs
    // when the two compiles fall in different seconds.
    auto hex = [](const Reply& r) {
      std::string all(platform::json::parse(r.body)->at("data").at("datHex").as_string());
      const std::size_t firstFrame = std::stoul(all.substr(6, 2) + all.substr(4, 2), nullptr, 16);
      return all.substr(2 * firstFrame);
    };
    EXPECT_EQ(hex(got), hex(want));
  }
}

TEST_F(JsonReadingAPITest, NumbersEchoedAndNullEntriesKept) {
  struct Case {
    std::string sent;
    long status;
    std::string echoed;
  } cases[] = {
      {"3.4028234663852886e38", 200, "3.4028234663852886e+38"},
      {"2.4703282292062328e-324", 200, "5e-324"},
      {"2.4703282292062327e-324", 200, "0"},
      {"1e-400", 200, "0"},
      {"9007199254740993", 200, "9007199254740992"},
      {"0.30000000000000004", 200, "0.30000000000000004"},
      {"1e400", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string body = R"({"customSceneTemplates":[{"v":)" + c.sent +
                       R"(},null],)"
                       R"("customActionGroups":[null]})";
    Reply r = call("POST", room + "/templates", body);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) continue;
    const std::string library =
        R"({"customSceneTemplates":[{"v":)" + c.echoed + R"(},null],"customActionGroups":[null]})";
    EXPECT_EQ(r.body, ok(library));
    EXPECT_EQ(call("GET", room + "/templates").body, ok(library));
  }
}

TEST_F(JsonReadingAPITest, TemplateConfigsKeptAsSent) {
  struct Case {
    std::string sent, kept;
  } cases[] = {
      {R"({"b":1.0,"a":1E+2,"c":[1.50,-0.0,2.5e-3]})",
       R"({"b":1.0,"a":1E+2,"c":[1.50,-0.0,2.5e-3]})"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"1e400", "1e400"},
      {" { \"x\" :\n [ 1 , \"<b>\" ] } ", R"({"x":[1,"\u003cb\u003e"]})"},
      {R"({"k":"\ud800"})", R"({"k":"\ufffd"})"},
      {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},
      {"null", "null"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    Reply r = call("POST", "/api/config-templates", R"({"name":"t","config":)" + c.sent + "}");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = "ct-" + std::to_string(++n);
    EXPECT_EQ(r.body, ok(R"({"id":")" + id +
                         R"(","name":"t","status":"pending",)"
                         R"("published":false,"config":)" +
                         c.kept + "}"));
    // As written to the data file, and as answered after approval.
    EXPECT_NE(readFile(dir / "config-templates.json").find(R"("config":)" + c.kept + "}"),
              std::string::npos);
    Reply approved = call("POST", "/api/config-templates/" + id + "/approve", "", {admin()});
    EXPECT_NE(approved.body.find(R"("config":)" + c.kept + "}"), std::string::npos)
        << approved.body;
  }
  // The list answers the same texts, and the data file reads back to them.
  auto list = call("GET", "/api/config-templates");
  std::vector<domain::ConfigTemplate> onDisk;
  ASSERT_TRUE(platform::json::decodeDocument(readFile(dir / "config-templates.json"), onDisk));
  ASSERT_EQ(onDisk.size(), std::size(cases));
  for (std::size_t i = 0; i < onDisk.size(); ++i) {
    EXPECT_NE(list.body.find(R"("config":)" + cases[i].kept), std::string::npos) << cases[i].kept;
    EXPECT_EQ(onDisk[i].Config.text(), cases[i].kept == "null" ? "" : cases[i].kept);
  }
  // Text that is no JSON value is still refused.
  EXPECT_EQ(call("POST", "/api/config-templates", R"({"config":{"a":}})").status, 400);
  EXPECT_EQ(call("POST", "/api/config-templates", R"({"config":[01]})").status, 400);
}

TEST_F(JsonReadingAPITest, StringsNeverMakeAValidBodyFail) {
  struct Case {
    std::string sent, stored;
  } cases[] = {
      {R"("\ud800")", "\uFFFD"},        {R"("a\udfffb")", "a\uFFFDb"},
      {R"("\ud800\u0041")", "\uFFFDA"}, {"\"\xff\xe5\xbc\x80\"", "\uFFFD\u5F00"},
      {"\"\xe5\xbc\"", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    Reply r = call("POST", "/api/alias-terms", R"({"name":)" + c.sent + "}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find(R"("name":")" + c.stored + "\""), std::string::npos) << r.body;
  }
  // What is stored, matched and compiled is the replaced text: a term made from an invalid
  // byte is found again by the text the server answered.
  Reply created = call("POST", "/api/i18n/terms", "{\"zhCn\":\"\xff开\",\"domain\":\"d\"}");
  ASSERT_EQ(created.status, 200) << created.body;
  Reply matched = call("POST", "/api/i18n/match", R"({"values":["\ufffd开"],"domain":"d"})");
  EXPECT_NE(matched.body.find("\"\uFFFD开\":{"), std::string::npos) << matched.body;
}

TEST_F(JsonReadingAPITest, DataFilesAreOneDocumentBodiesOneValue) {
  writeFile(dir / "aliases.json", R"([{"id":"alias-1","name":"廊灯"}] trailing)");
  // The undecodable file leaves the store empty and is kept aside at the first change.
  EXPECT_EQ(call("GET", "/api/alias-terms").body, ok(R"({"items":[],"total":0})"));
  ASSERT_EQ(call("POST", "/api/alias-terms", R"({"name":"过道"} and more)").status, 200);
  bool keptAside = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    keptAside |= e.path().filename().string().starts_with("aliases.json.corrupt-");
  EXPECT_TRUE(keptAside);
}

TEST_F(JsonReadingAPITest, TokenPayloadsAreOneDocument) {
  auto token = [](const std::string& payload) {
    std::string body = platform::crypto::base64UrlRaw(payload);
    auto mac = platform::crypto::hmacSha256(kSecret, body);
    return "Authorization: Bearer " + body + "." +
           platform::crypto::base64UrlRaw(
               std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
  };
  const std::string claims = R"({"username":"u","isAdmin":false,"exp":"2999-01-01T00:00:00Z"})";
  struct Case {
    std::string payload;
    long status;
  } cases[] = {
      {claims, 200},
      {claims + " \n", 200},
      {claims + " x", 401},
      {claims + "{}", 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(call("GET", "/api/auth/me", "", {token(c.payload)}).status, c.status);
  }
}

TEST_F(JsonReadingAPITest, KeysFoldLikeUnicodeSimpleCaseFolding) {
  Reply r = call("POST", "/api/block-types",
                 "{\"code\":9,\"name\":\"n\",\"\u017FORTORDER\":7,\"ENABLED\":true}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"("enabled":true,"sortOrder":7)"), std::string::npos) << r.body;
}

TEST_F(JsonReadingAPITest, QueryPairsFailAlone) {
  struct Case {
    std::string query;
    std::string page;  // "page":..,"pageSize":.. as answered
  } cases[] = {
      {"?page=2&pageSize=%zz", R"("page":2,"pageSize":20)"},
      {"?pageSize=%zz&pageSize=5", R"("page":1,"pageSize":5)"},
      {"?page=2;x&page=3", R"("page":3,"pageSize":20)"},
      {"?%zz&page=4", R"("page":4,"pageSize":20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Reply r = call("GET", "/api/system-logs" + c.query);
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(c.page), std::string::npos) << r.body;
  }
}

TEST_F(JsonReadingAPITest, PathSegmentsComparedDecoded) {
  struct Case {
    std::string method, target;
    long status;
    std::string bodyStart;
  } cases[] = {
      {"GET", "/api/m%6Fdels", 200, R"({"success":true,"data":{"items":[)"},
      {"GET", "/api/%6d%6F%64%65%6c%73", 200, R"({"success":true,"data":{"items":[)"},
      // The import's own answer to a body that is no JSON; a model id route would be 404.
      {"POST", "/api/models/%69mport/prepare", 400, R"({"success":false,"code":"BAD_REQUEST")"},
      {"GET", "/api/device-templates/%70ending", 401, ""},
      {"GET", "/api/models%2Fx", 404, "404 page not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = call(c.method, c.target, c.method == "POST" ? "<x/>" : "");
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_TRUE(r.body.starts_with(c.bodyStart)) << r.body;
  }
}

}  // namespace
