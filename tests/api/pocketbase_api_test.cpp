// The endpoints backed by the PocketBase stores, through the running server on the PocketBase
// bundle, against the PocketBase stand-in: in staging (automatic superuser login) and in
// production (the configured token only).

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/repository/pocketbase/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/session_service.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using apitest::Reply;

constexpr const char* kSecret = "pb-api-test-secret";
// Lets the tests tell the server's own superuser login apart from its requests for data.
constexpr const char* kLoginPath = "/api/collections/_superusers/auth-with-password";

// The data is pasted in as finished JSON, so ok("null") gives a null and not a string. Whole
// bodies are compared, which makes key order and the closing newline part of the check.
std::string ok(const std::string& data) {
  return R"({"success":true,"data":)" + data + "}\n";
}
// Neither argument is escaped, so both must be free of quotes and backslashes.
std::string failure(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}

// The test parameter is the environment name that goes into cfg.Env.
class PocketBaseAPITest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    pb.setSuperuser("root@example.com", "pw");
    cfg.Env = GetParam();
    // The base URL ends in a slash here while the expected targets start with a single one, so
    // joining the two must not double it.
    cfg.PocketBaseURL = pb.url() + "/";
    cfg.PocketBaseAdminEmail = "root@example.com";
    cfg.PocketBaseAdminPassword = "pw";
    // The email and password are set in both environments but the token only in production. A
    // production server that logged in with them all the same would be caught in sentToPocketBase.
    if (!staging()) cfg.PocketBaseToken = pb.superuserToken();
    cfg.SessionSecret = kSecret;
    cfg.DevAdminPassword = "admin-pw";
    cfg.DevDemoPassword = "demo-pw";
    // The config must be complete before this line, because the repository and the router are both
    // built from it.
    server = std::make_unique<server::Server>(router::New(cfg, pocketbase::Repository(cfg)));
    // Port 0 lets the system pick a free port, which call reads back from the server. If listening
    // fails, the fatal assertion keeps the test body from running.
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  bool staging() const { return GetParam() == "staging"; }

  Reply call(const std::string& method, const std::string& target, const std::string& body = "",
             const std::vector<std::string>& headers = {}) {
    return apitest::send(server->port(), method, target, body, headers);
  }

  // Fetches a captcha and logs in with it.
  Reply login(const std::string& user, const std::string& password) {
    Reply captcha = call("GET", "/api/auth/captcha");
    EXPECT_EQ(captcha.status, 200) << captcha.body;
    const bj::value answer = bj::parse(captcha.body);
    const auto& data = answer.at("data");
    // The captcha code is read out of the SVG the server sent, and the id ties the answer to that
    // picture. Each login fetches its own captcha, so no test depends on one being usable twice.
    bj::object body{{"username", user},
                    {"password", password},
                    {"captchaId", data.at("captchaId")},
                    {"captchaCode", apitest::captchaCode(data.at("captchaSvg").as_string())}};
    return call("POST", "/api/auth/login", bj::serialize(body));
  }

  // Signs an admin session in the test itself instead of logging in, since production refuses
  // logins and the admin calls have to work in both environments.
  std::string adminBearer() {
    service::SessionService sessions(kSecret, std::chrono::hours(1));
    return "Authorization: Bearer " + *sessions.Issue("alice", true);
  }

  // The requests PocketBase got, as "METHOD target", without the staging login; checks that
  // each carried the token and that the login, if any, came first.
  std::vector<std::string> sentToPocketBase() {
    std::vector<std::string> out;
    auto sent = pb.requests();
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].path == kLoginPath) {
        EXPECT_TRUE(staging()) << "login in " << GetParam();
        // A login is only expected as the very first request; later calls in the test must reuse
        // its token.
        EXPECT_EQ(i, 0u) << "login after a request";
        continue;
      }
      EXPECT_TRUE(pb.acceptsToken(sent[i].authorization)) << sent[i].target();
      out.push_back(sent[i].method + " " + sent[i].target());
    }
    // In staging a log that isn't empty must start with the login, and in production it must not;
    // an empty log passes in both. As the log is cleared below and the token is kept, a second
    // call within one staging test would find no login and fail here, so a test calls this once,
    // after all its requests.
    EXPECT_EQ(!sent.empty() && sent[0].path == kLoginPath, staging() && !sent.empty());
    pb.clearRequests();
    return out;
  }

  // Declared before the server so that it is destroyed after it: members go in reverse order, and
  // the server talks to this object.
  support::PocketBaseStandIn pb;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

INSTANTIATE_TEST_SUITE_P(Env, PocketBaseAPITest, ::testing::Values("staging", "production"));

TEST_P(PocketBaseAPITest, HotelsAndRoomTypes) {
  // The two hotels of one group are seeded with another group between them. The answer must still
  // merge them, list the groups in order of first appearance, and leave out Code for a hotel that
  // has none.
  pb.seed("hotels",
          {{"hotel_id", 1001}, {"hotel_name", "西湖店"}, {"code", "HZ"}, {"group_name", "湖畔"}});
  pb.seed("hotels", {{"hotel_id", 2001}, {"hotel_name", "外滩店"}, {"group_name", "江畔"}});
  pb.seed("hotels", {{"hotel_id", 1002}, {"hotel_name", "金鸡湖店"}, {"group_name", "湖畔"}});
  // Seeded as 12, then 11, yet the answer must list 11 first, although the request to PocketBase
  // asks for no sort.
  for (int id : {12, 11}) {
    pb.seed("room_types", {{"room_type_id", id},
                           {"hotel_id", 1001},
                           {"room_type_name", "房" + std::to_string(id)},
                           {"config_version", 2},
                           {"updated_at", "2026-03-01T08:00:00+08:00"}});
  }

  Reply hotels = call("GET", "/api/hotels");
  EXPECT_EQ(hotels.status, 200);
  EXPECT_EQ(
      hotels.body,
      ok(R"([{"GroupName":"湖畔","Hotels":[{"HotelId":1001,"HotelName":"西湖店","Code":"HZ"},)"
         R"({"HotelId":1002,"HotelName":"金鸡湖店"}]},)"
         R"({"GroupName":"江畔","Hotels":[{"HotelId":2001,"HotelName":"外滩店"}]}])"));
  Reply rooms = call("GET", "/api/hotels/1001/room-types");
  EXPECT_EQ(rooms.status, 200);
  EXPECT_EQ(rooms.body,
            ok(R"([{"RoomTypeId":11,"HotelId":1001,"RoomTypeName":"房11","ConfigVersion":2,)"
               R"("UpdatedAt":"2026-03-01T08:00:00+08:00"},)"
               R"({"RoomTypeId":12,"HotelId":1001,"RoomTypeName":"房12","ConfigVersion":2,)"
               R"("UpdatedAt":"2026-03-01T08:00:00+08:00"}])"));
  // A hotel without room types gives an empty list, not null or an error. The log below shows no
  // lookup of the hotel itself.
  Reply none = call("GET", "/api/hotels/3/room-types");
  EXPECT_EQ(none.body, ok("[]"));

  EXPECT_EQ(
      sentToPocketBase(),
      (std::vector<std::string>{
          "GET /api/collections/hotels/records?page=1&perPage=1000&sort=%40rowid",
          "GET /api/collections/room_types/records?filter=hotel_id+%3D+1001&page=1&perPage=1000",
          "GET /api/collections/room_types/records?filter=hotel_id+%3D+3&page=1&perPage=1000",
      }));

  // Set only after the log was compared, so the failing requests don't show up in it. A failed
  // read must surface as an error and not as an empty list.
  pb.failList("hotels", 500);
  pb.failList("room_types", 500);
  EXPECT_EQ(call("GET", "/api/hotels").body, failure("HOTEL_FETCH_FAILED", "获取酒店数据失败"));
  EXPECT_EQ(call("GET", "/api/hotels/1001/room-types").body,
            failure("ROOM_FETCH_FAILED", "获取房型列表失败"));
}

TEST_P(PocketBaseAPITest, ModelGroups) {
  const auto admin = adminBearer();
  // The id mg1 in the body is not kept: the answer carries the id of the new record. The
  // description was not sent and comes back as an empty string.
  Reply created = call("POST", "/api/model-groups",
                       R"({"id":"mg1","name":"门锁","enUs":"Lock","sortOrder":4})", {admin});
  ASSERT_EQ(created.status, 200) << created.body;
  std::string id(bj::parse(created.body).at("data").at("id").as_string());
  // PocketBase gives records ids of 15 characters by default.
  EXPECT_EQ(id.size(), 15u);
  EXPECT_EQ(created.body, ok(R"({"id":")" + id +
                             R"(","name":"门锁","enUs":"Lock","description":"","sortOrder":4})"));

  Reply updated =
      call("PUT", "/api/model-groups/" + id,
           R"({"name":"门锁设备","enUs":"Lock","description":"d","sortOrder":5})", {admin});
  EXPECT_EQ(updated.body,
            ok(R"({"id":")" + id +
               R"(","name":"门锁设备","enUs":"Lock","description":"d","sortOrder":5})"));
  Reply listed = call("GET", "/api/model-groups");
  EXPECT_EQ(listed.body,
            ok(R"({"items":[{"id":")" + id +
               R"(","name":"门锁设备","enUs":"Lock","description":"d","sortOrder":5}],)"
               R"("total":1})"));
  // The log below holds just a PATCH for mg9, so the not found answer comes from PocketBase's
  // reply and not from a lookup beforehand.
  EXPECT_EQ(call("PUT", "/api/model-groups/mg9", R"({"name":"x"})", {admin}).body,
            failure("MODEL_GROUP_NOT_FOUND", "模型分组不存在"));
  EXPECT_EQ(call("DELETE", "/api/model-groups/" + id, "", {admin}).body, ok(R"({"deleted":true})"));
  EXPECT_EQ(call("DELETE", "/api/model-groups/" + id, "", {admin}).body,
            failure("MODEL_GROUP_NOT_FOUND", "模型分组不存在"));
  // Deleting removes the record for good, unlike firmware, whose record stays.
  EXPECT_TRUE(pb.records("model_groups").empty());

  const std::string records = "/api/collections/model_groups/records";
  EXPECT_EQ(sentToPocketBase(), (std::vector<std::string>{
                                    "POST " + records,
                                    "PATCH " + records + "/" + id,
                                    "GET " + records + "?page=1&perPage=1000&sort=%40rowid",
                                    "PATCH " + records + "/mg9",
                                    "DELETE " + records + "/" + id,
                                    "DELETE " + records + "/" + id,
                                }));
}

// A token the server stops accepting: staging logs in again and carries on; production, with
// no way to renew its configured token, reports the failure.
TEST_P(PocketBaseAPITest, RejectedToken) {
  pb.seed("model_groups", {{"name", "照明设备"}});
  // This first listing makes staging log in, so that the revocation below hits a token already in
  // use. The log is then cleared to leave only the second listing in it.
  ASSERT_EQ(call("GET", "/api/model-groups").status, 200);
  pb.clearRequests();
  pb.revokeTokens();

  Reply listed = call("GET", "/api/model-groups");
  // Reads the log directly: sentToPocketBase would object to a first request that is no login and
  // carries a revoked token.
  auto sent = pb.requests();
  if (staging()) {
    EXPECT_EQ(listed.status, 200);
    // The refused listing, the new login and the repeated listing. The assertion is fatal because
    // the next lines index into the log.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].path, kLoginPath);
    EXPECT_TRUE(pb.acceptsToken(sent[2].authorization));
  } else {
    EXPECT_EQ(listed.body, failure("MODEL_GROUP_LIST_FAILED", "查询模型分组失败"));
    // One request means that production does not try again.
    EXPECT_EQ(sent.size(), 1u);
  }
}

}  // namespace

namespace {

// Staging logs the development accounts in with the PocketBase hotels; production refuses
// every login without asking PocketBase.
TEST_P(PocketBaseAPITest, Login) {
  pb.seed("hotels", {{"hotel_id", 1001}, {"hotel_name", "西湖店"}, {"group_name", "湖畔"}});
  Reply admin = login("admin", "admin-pw");
  // The password is right for the other account, so this shows that passwords are tied to their
  // user.
  Reply wrong = login("demo", "admin-pw");
  if (staging()) {
    ASSERT_EQ(admin.status, 200) << admin.body;
    bj::value v = bj::parse(admin.body);
    // Login answers have an envelope of their own with capitalised keys, so ok and failure don't
    // fit them.
    EXPECT_EQ(v.at("Message"), "登录成功");
    const auto& data = v.at("Data");
    EXPECT_EQ(bj::serialize(data.at("Userinfo")),
              R"({"UserName":"admin","UserNameCn":"管理员","UserNameEn":"Administrator",)"
              R"("Role":"管理员"})");
    EXPECT_EQ(bj::serialize(data.at("HotelData")),
              R"([{"GroupName":"湖畔","Hotels":[{"HotelId":1001,"HotelName":"西湖店"}]}])");
    std::string session(data.at("Token").as_string());
    // The token must differ from this fixed string, and the next call shows that it works as a
    // bearer token.
    EXPECT_NE(session, "pb-token-admin");
    EXPECT_EQ(call("GET", "/api/auth/me", "", {"Authorization: Bearer " + session}).status, 200);
    // A single hotel request for the whole test so far: neither the refused login nor the call to
    // /api/auth/me reads the hotels.
    EXPECT_EQ(sentToPocketBase(),
              std::vector<std::string>{
                  "GET /api/collections/hotels/records?page=1&perPage=1000&sort=%40rowid"});
  } else {
    EXPECT_EQ(admin.status, 401);
    EXPECT_TRUE(pb.requests().empty());
  }
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(bj::parse(wrong.body).at("Code"), "AUTH_FAILED");

  // Hotels that PocketBase cannot give are a backend failure, not a wrong password.
  if (staging()) {
    pb.failList("hotels", 500);
    Reply broken = login("admin", "admin-pw");
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(bj::parse(broken.body).at("Code"), "AUTH_BACKEND_FAILED");
  }
}

TEST_P(PocketBaseAPITest, Firmware) {
  // A record of another type, which the MCU listings below must leave out.
  pb.seed("firmware", {{"file_name", "panel.bin"},
                       {"type", "PANEL"},
                       {"version", "v2.0"},
                       {"is_valid", true},
                       {"deleted", false}});
  Reply created = call("POST", "/api/firmware",
                       R"({"fileName":"host-v2.bin","type":"MCU","version":"2.1","md5":"abc",)"
                       R"("fileSize":2048,"isValid":false,"uploadedAt":"2026-05-01T10:00:00Z"})");
  ASSERT_EQ(created.status, 200) << created.body;
  std::string id(bj::parse(created.body).at("data").at("firmwareId").as_string());
  const std::string stored =
      R"({"firmwareId":")" + id +
      R"(","fileName":"host-v2.bin","type":"MCU","version":"2.1","md5":"abc",)"
      R"("fileSize":2048,"isValid":false,"uploadedAt":"2026-05-01T10:00:00Z"})";
  EXPECT_EQ(created.body, ok(stored));
  // The keyword V2 matches host-v2.bin whatever the case. The log shows the same filter with and
  // without a keyword, so the server applies the keyword itself after fetching.
  EXPECT_EQ(call("GET", "/api/firmware?type=MCU&keyword=V2").body, ok("[" + stored + "]"));
  EXPECT_EQ(call("PATCH", "/api/firmware/" + id + "/status", R"({"isValid":true})").body,
            ok("null"));
  EXPECT_EQ(call("DELETE", "/api/firmware/" + id).body, ok("null"));
  EXPECT_EQ(call("GET", "/api/firmware?type=MCU").body, ok("[]"));
  // An unknown id gives the general delete failure here, where model groups answer not found.
  EXPECT_EQ(call("DELETE", "/api/firmware/unknown").body,
            failure("FIRMWARE_DELETE_FAILED", "删除固件失败"));

  const std::string records = "/api/collections/firmware/records";
  // Both deletes appear as PATCH requests, because deleting firmware only sets a flag. Decoded,
  // the listing filter reads deleted = false && type = "MCU", which is what hides the flagged
  // record.
  EXPECT_EQ(sentToPocketBase(), (std::vector<std::string>{
                                    "POST " + records,
                                    "GET " + records +
                                        "?filter=deleted+%3D+false+%26%26+type+%3D+%22MCU%22&page="
                                        "1&perPage=1000&sort=%40rowid",
                                    "PATCH " + records + "/" + id,
                                    "PATCH " + records + "/" + id,
                                    "GET " + records +
                                        "?filter=deleted+%3D+false+%26%26+type+%3D+%22MCU%22&page="
                                        "1&perPage=1000&sort=%40rowid",
                                    "PATCH " + records + "/unknown",
                                }));
  auto rec = pb.record("firmware", id);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->at("is_valid"), true);
  EXPECT_EQ(rec->at("deleted"), true);
}

}  // namespace
