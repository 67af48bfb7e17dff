// The stand-in's tokens, field limits, json values and body limit must be PocketBase's
// (v0.39.11), or the stores' tests would pass against a server more lenient than the real one.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <thread>

#include "internal/repository/pocketbase/client.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;
using support::PocketBaseStandIn;

// A stand-in with one collection `t`: a text field without `max`, a json field of at most
// 16 bytes, and the rules given.
struct OneCollection : ::testing::Test {
  PocketBaseStandIn pb{PocketBaseStandIn::Start::NoCollections};
  const std::string token = pb.superuserToken();
  pocketbase::Client client{pb.url(), token};
  platform::Context ctx;

  void define(const std::string& rules) {
    auto made = client.Do(ctx, "POST", "/api/collections",
                          bj::parse(R"({"name":"t",)" + rules +
                                    R"("fields":[{"name":"s","type":"text","max":0},)"
                                    R"({"name":"j","type":"json","maxSize":16}]})"));
    ASSERT_TRUE(made.has_value()) << made.error().message();
  }
  // The status of a request as `authorization` (none when empty), and the answer's text.
  std::pair<int, std::string> send(const std::string& authorization, const std::string& method,
                                   const std::string& path, const bj::value* body = nullptr) {
    pocketbase::Client as(pb.url(), authorization);
    auto got = as.Do(ctx, method, path, body);
    if (got) return {200, ""};
    const std::string& m = got.error().message();
    auto arrow = m.find(" -> ");
    if (arrow == std::string::npos) return {0, m};
    return {std::stoi(m.substr(arrow + 4)), m.substr(m.find(": ", arrow) + 2)};
  }
};

TEST_F(OneCollection, GuestsAreRefusedWhereRulesAreNull) {
  define(R"("listRule":null,"viewRule":"",)");
  const std::string list = "/api/collections/t/records";
  const std::string refused =
      R"({"data":{},"message":"Only superusers can perform this action.","status":403})";
  struct Case {
    std::string name, authorization, method, path;
    int want;
  } cases[] = {
      {"no token", "", "GET", list, 403},
      {"not a token", "abc", "GET", list, 403},
      {"expired", pb.superuserToken(-1s), "GET", list, 403},
      {"forged", token.substr(0, token.rfind('.') + 1) + "x", "GET", list, 403},
      {"valid", token, "GET", list, 200},
      {"valid with Bearer", "Bearer " + token, "GET", list, 200},
      {"guest creates", "", "POST", list, 403},
      {"guest views (public rule), record missing", "", "GET", list + "/nope", 404},
      {"guest on the collections API", "", "GET", "/api/collections", 401},
      {"expired on the collections API", pb.superuserToken(-1s), "GET", "/api/collections", 401},
  };
  bj::value empty = bj::object{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [status, body] =
        send(c.authorization, c.method, c.path, c.method == "POST" ? &empty : nullptr);
    EXPECT_EQ(status, c.want) << body;
    if (c.want == 403) {
      EXPECT_EQ(body, refused);
    }
  }
  // A password change ends every token issued before it.
  pb.revokeTokens();
  EXPECT_EQ(send(token, "GET", list).first, 403);
  EXPECT_FALSE(pb.acceptsToken(token));
}

TEST_F(OneCollection, TokensLastTheirLifetime) {
  define("");
  pb.setSuperuser("root@example.com", "pw");
  pb.setTokenLifetime(1s);
  auto login = client.Do(ctx, "POST", "/api/collections/_superusers/auth-with-password",
                         bj::object{{"identity", "root@example.com"}, {"password", "pw"}});
  ASSERT_TRUE(login.has_value());
  std::string shortLived(login->at("token").as_string());
  EXPECT_TRUE(pb.acceptsToken(shortLived));
  std::this_thread::sleep_for(1100ms);  // exp is whole seconds: at most one second from now
  EXPECT_FALSE(pb.acceptsToken(shortLived));
  EXPECT_EQ(send(shortLived, "GET", "/api/collections/t/records").first, 403);
}

TEST_F(OneCollection, TextAndJsonLimitsWithPocketBasesErrors) {
  define("");
  std::string fiveThousand;
  for (int i = 0; i < 5000; ++i) fiveThousand += "开";  // characters, not bytes, count
  struct Case {
    std::string name;
    bj::value body;
    std::string want;  // the answer; empty: stored
  } cases[] = {
      {"5000 characters", bj::object{{"s", fiveThousand}}, ""},
      {"5001 characters", bj::object{{"s", fiveThousand + "a"}},
       R"({"data":{"s":{"code":"validation_max_text_constraint",)"
       R"("message":"Must be no more than 5000 character(s).","params":{"max":5000}}},)"
       R"("message":"Failed to create record.","status":400})"},
      {"16 bytes of json", bj::object{{"j", bj::array{"abcdefghijkl"}}}, ""},
      // "<" is written \u003c: two of them make 16 bytes of 4 characters.
      {"escapes count six bytes", bj::object{{"j", bj::array{"a<<"}}},
       R"({"data":{"j":{"code":"validation_json_size_limit",)"
       R"("message":"The maximum allowed JSON size is 16 bytes.","params":{"maxSize":16}}},)"
       R"("message":"Failed to create record.","status":400})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [status, body] = send(token, "POST", "/api/collections/t/records", &c.body);
    EXPECT_EQ(status, c.want.empty() ? 200 : 400);
    EXPECT_EQ(body, c.want);
  }
  EXPECT_EQ(pb.records("t").size(), 2u);
}

TEST_F(OneCollection, JsonTextsThatLookLikeJsonAreReadAsJson) {
  define("");
  struct Case {
    bj::value sent, stored;
  } cases[] = {
      {"123", 123},
      {"-1.5", -1.5},
      {"true", true},
      {"null", nullptr},
      {"[1,2]", bj::array{1, 2}},
      {R"({"a":1})", bj::object{{"a", 1}}},
      {R"("q")", "q"},
      {"", ""},
      {"abc", "abc"},
      {"12abc", "12abc"},
      {"{bad", "{bad"},
      {bj::array{"7"}, bj::array{"7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(bj::serialize(c.sent));
    auto made = client.Do(ctx, "POST", "/api/collections/t/records", bj::object{{"j", c.sent}});
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_EQ(made->at("j"), c.stored);
  }
}

TEST_F(OneCollection, BodyLimitIs32MiBPlusTheJsonFieldsMaxSizes) {
  define("");
  // 32 MiB + 16 for this collection's records (32 MiB for every other request).
  const std::size_t limit = (std::size_t{32} << 20) + 16;
  std::string text(limit - 8, 'a');  // {"s":"..."} is 8 bytes more
  bj::value atLimit = bj::object{{"s", text}};
  auto [status, body] = send(token, "POST", "/api/collections/t/records", &atLimit);
  EXPECT_EQ(status, 400) << body;  // read, then refused for its length
  bj::value over = bj::object{{"s", text + "a"}};
  std::tie(status, body) = send(token, "POST", "/api/collections/t/records", &over);
  EXPECT_EQ(status, 413);
  EXPECT_EQ(body, R"({"data":{},"message":"Request entity too large.","status":413})");
}

}  // namespace
