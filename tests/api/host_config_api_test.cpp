// The host configuration endpoints through the running server, on a development store over a
// data directory of the test's own: the lifecycle of one room type, bad input, refused images
// and concurrent publishes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/domain/room_config.h"
#include "internal/platform/json.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "mock/temp_dir.h"
#include "service/room_fixtures.h"

namespace {

namespace bj = platform::json::bj;
using apitest::Reply;
using testutil::writeFile;

// The configuration a room type shows before its first publish: version 1 with one device. A first
// publish is therefore based on version 1 and becomes version 2.
const char* kSeed =
    R"({"version":1,"devices":[{"deviceId":"d0","name":"种子主机","kind":"host","modelId":"m1",)"
    R"("deviceType":1,"inputLoops":[],"outputLoops":[]}],"events":[]})";
// Two values here are probes: the code 99 for 睡眠模式, which must not reach the compiled image's log,
// and the slash in the hotel name, which must not reach the configuration name.
const char* kContext =
    R"({"author":"张三","toolVersion":"2.4.1","hotelName":"海景/酒店","hotelCode":1001,)"
    R"("hotelGroupName":"华东","roomTypeName":"大床房","mcuName":"STM32",)"
    R"("execModeCodes":{"睡眠模式":99}})";

// Bodies are compared byte for byte, so the line feed that ends an answer is part of the expected
// text.
const std::string kOkNull = "{\"success\":true,\"data\":null}\n";

// Builds the complete failure body, including key order and the final line feed. Both arguments
// are inserted without JSON escaping, so they must not contain quotes or backslashes.
std::string failure(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}

std::string text(const bj::value& v) {
  return platform::json::toText(v).value();
}

// {"configData":<payload>, ...rest}: a publish body.
std::string publishBody(const domain::PersistPayload& payload, const std::string& rest = "") {
  // `rest` starts with its own comma: passing ,"context":null gives
  // {"configData":{...},"context":null}.
  return R"({"configData":)" + text(toJson(payload)) + rest + "}";
}

// Starts a server over a fresh data directory for each test, so versions begin at 1 every time.
// The helpers read the state back through the API itself, not from the store.
class HostConfigAPITest : public ::testing::Test {
 protected:
  // The seed and the condition models are written first because the repository is built from cfg,
  // which has to name the directory by then.
  void SetUp() override {
    writeFile(dir / "config.json", kSeed);
    writeFile(dir / "models.json", testrooms::kModels);
    cfg.DataDir = dir.path();
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  Reply call(const std::string& method, const std::string& target, const std::string& body = "") {
    return apitest::send(server->port(), method, target, body);
  }
  // The `data` of a successful answer.
  bj::value data(const Reply& r) {
    // A wrong status is recorded without stopping, so the body is still parsed; only a body
    // without `data` yields null.
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = platform::json::parse(r.body);
    if (!v || !v->is_object() || !v->as_object().contains("data")) {
      ADD_FAILURE() << "no data in " << r.body;
      return nullptr;
    }
    return v->as_object()["data"];
  }
  // Keeps the order of the answer, which is newest first, so callers compare against descending
  // lists such as 5, 4, 3, 2.
  std::vector<std::int64_t> versionNumbers(const std::string& room) {
    std::vector<std::int64_t> out;
    auto list = data(call("GET", room + "/versions"));
    for (const auto& v : list.as_array()) out.push_back(v.at("versionNo").as_int64());
    return out;
  }
  std::int64_t currentVersion(const std::string& room) {
    return data(call("GET", room)).at("version").as_int64();
  }

  testutil::TempDir dir;
  config::Config cfg;
  // Destroyed before cfg and dir, which are declared above it, so the directory outlasts the
  // server.
  std::unique_ptr<server::Server> server;
  const std::string room = "/api/hotels/1001/room-types/2/config";
};

// Walks one room type through its versions: 1 from the seed, 2 and 3 by publishing, 4 by rolling
// back to 2, and 1 again after the delete. Each step builds on the state the one before it left,
// so their order cannot change.
TEST_F(HostConfigAPITest, LifecycleOfOneRoomType) {
  // Compared as text, which also fixes the key order. The seed has no hotel or room type id; the
  // answer takes them from the path.
  EXPECT_EQ(text(data(call("GET", room))),
            R"({"hotelId":1001,"roomTypeId":2,"version":1,"devices":[{"deviceId":"d0",)"
            R"("name":"种子主机","kind":"host","modelId":"m1","deviceType":1,"inputLoops":[],)"
            R"("outputLoops":[]}],"events":[]})");

  // Compile: the client's execution-mode table is ignored, the condition model's is used.
  auto scene = testrooms::configOf(testrooms::sceneRoom(1, "标准客房条件", "睡眠模式"));
  auto compiled =
      data(call("POST", room + "/compile",
                R"({"configData":)" + text(toJson(scene)) + R"(,"context":)" + kContext + "}"));
  EXPECT_EQ(compiled.at("datMd5").as_string().size(), 32u);
  EXPECT_FALSE(compiled.at("datHex").as_string().empty());
  EXPECT_TRUE(compiled.at("errors").is_null());
  // Each matching field overwrites the flag, so the last one in the logs decides. The value has to
  // be "1" from the condition model, not 99 from the context sent along.
  bool sawCode = false;
  for (const auto& entry : compiled.at("logs").as_array())
    for (const auto& f : entry.at("fields").as_array())
      if (f.at("name") == "执行方式码") sawCode = f.at("value") == "1";
  EXPECT_TRUE(sawCode);

  // Still based on version 1, so this also shows that the compile above did not advance the
  // version.
  auto published = data(
      call("POST", room + "/publish",
           publishBody(testrooms::sceneRoom(1, "标准客房条件", "睡眠模式"),
                       R"(,"remark":"首发","author":"张三","context":)" + std::string(kContext))));
  EXPECT_EQ(published.at("hotelId"), 1001);
  EXPECT_EQ(published.at("roomTypeId"), 2);
  EXPECT_EQ(published.at("version"), 2);
  const std::string md5v2(published.at("binMd5").as_string());
  EXPECT_EQ(md5v2.size(), 32u);

  // Based on version 2 and sent with a null context: the version advances to 3, but the answer has
  // an empty MD5.
  auto plain = data(call("POST", room + "/publish",
                         publishBody(testrooms::sceneRoom(2, "", ""), R"(,"context":null)")));
  EXPECT_EQ(plain.at("version"), 3);
  EXPECT_EQ(plain.at("binMd5"), "");

  // A rollback adds a version instead of turning the number back: the content of version 2 becomes
  // version 4. The condition model tells the two apart, since version 3 was published with an
  // empty one.
  auto back = data(call("POST", room + "/rollback", R"({"versionNo":2,"author":"李四"})"));
  EXPECT_EQ(back.at("version"), 4);
  EXPECT_EQ(back.at("hotelId"), 1001);
  EXPECT_EQ(back.at("devices").at(0).at("conditionModel"), "标准客房条件");

  auto versions = data(call("GET", room + "/versions")).as_array();
  // Three entries for versions 4, 3 and 2; the seed's version 1 is not part of the history.
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0].at("versionNo"), 4);
  EXPECT_EQ(versions[0].at("remark"), "回滚自 v2");
  EXPECT_EQ(versions[0].at("author"), "李四");
  // The rollback entry carries the MD5 of version 2, and further down the same configuration name.
  EXPECT_EQ(versions[0].at("binMd5"), bj::value(md5v2));
  EXPECT_EQ(versions[1].at("versionNo"), 3);
  // The second publish named no author, and the history lists it under admin. It has no
  // configuration name either.
  EXPECT_EQ(versions[1].at("author"), "admin");
  EXPECT_FALSE(versions[1].as_object().contains("configName"));
  EXPECT_EQ(versions[2].at("versionNo"), 2);
  EXPECT_EQ(versions[2].at("remark"), "首发");
  // The slash in 海景/酒店 has become an underscore. Only the start of the name is compared.
  EXPECT_TRUE(
      versions[2].at("configName").as_string().starts_with("2_Config-1001-海景_酒店-大床房-"));
  EXPECT_EQ(versions[0].at("configName"), versions[2].at("configName"));
  EXPECT_EQ(versions[2].at("configJson").at("version"), 2);

  // Keys are out of order on purpose, at two levels: b before a, and d before c inside a. They
  // come back sorted, while the null and the nested list survive unchanged.
  const std::string library =
      R"({"customSceneTemplates":[{"b":1,"a":{"d":[true],"c":null}}],"customActionGroups":[]})";
  const std::string stored =
      R"({"customSceneTemplates":[{"a":{"c":null,"d":[true]},"b":1}],"customActionGroups":[]})";
  EXPECT_EQ(text(data(call("POST", room + "/templates", library))), stored);
  EXPECT_EQ(text(data(call("GET", room + "/templates"))), stored);

  // The delete clears more than the current configuration: the history becomes an empty list, and
  // both template lists return to null, as they are before anything is saved.
  auto cleared = call("DELETE", room);
  EXPECT_EQ(cleared.status, 200);
  EXPECT_EQ(cleared.body, kOkNull);
  EXPECT_EQ(currentVersion(room), 1);
  EXPECT_EQ(text(data(call("GET", room + "/versions"))), "[]");
  EXPECT_EQ(text(data(call("GET", room + "/templates"))),
            R"({"customSceneTemplates":null,"customActionGroups":null})");
}

// Tries every route with each bad pair of ids, 8 times 6 requests, and expects the id's own
// message from all of them.
TEST_F(HostConfigAPITest, BadPathIds) {
  const std::string badHotel = failure("BAD_HOTEL_ID", "酒店编号非法");
  const std::string badRoom = failure("BAD_ROOM_ID", "房型编号非法");
  struct Route {
    std::string method, suffix;
  } routes[] = {{"GET", ""},           {"POST", "/compile"},  {"POST", "/publish"},
                {"GET", "/versions"},  {"POST", "/rollback"}, {"DELETE", ""},
                {"GET", "/templates"}, {"POST", "/templates"}};
  // With both ids bad, the hotel is the one reported. Two numbers are well formed but do not fit a
  // signed 64-bit integer: one has 20 digits, the other is 2^63, one above the maximum. The last
  // hotel id is percent-encoded text.
  struct Ids {
    std::string hotel, roomType, want;
  } ids[] = {
      {"abc", "2", badHotel},
      {"abc", "x", badHotel},
      {"12", "x", badRoom},
      {"99999999999999999999", "2", badHotel},
      {"1", "9223372036854775808", badRoom},
      {"%E9%85%92", "2", badHotel},
  };
  // The body is not valid JSON either, so on the routes that read one this also shows that the ids
  // are checked first.
  for (const auto& route : routes) {
    for (const auto& id : ids) {
      SCOPED_TRACE(route.method + " " + route.suffix + " " + id.hotel + "/" + id.roomType);
      auto r =
          call(route.method,
               "/api/hotels/" + id.hotel + "/room-types/" + id.roomType + "/config" + route.suffix,
               "not json");
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, id.want);
    }
  }
  // Signed ids pass the form check and reach the store.
  EXPECT_EQ(data(call("GET", "/api/hotels/-3/room-types/+4/config")).at("hotelId"), -3);
}

// Sends bodies that are malformed or of the wrong types, expects each route's own message, and
// then checks that the state is still that of a new room type.
TEST_F(HostConfigAPITest, BadBodiesStoreNothing) {
  const std::string badCompile = failure("BAD_REQUEST", "配置数据格式非法");
  const std::string badPublish = failure("BAD_REQUEST", "发布数据格式非法");
  const std::string badRollback = failure("BAD_REQUEST", "回滚参数非法");
  const std::string badTemplates = failure("BAD_REQUEST", "模版库数据格式非法");
  // 10001 lists inside each other with balanced brackets, so the text is well-formed JSON and only
  // its depth is unusual.
  const std::string deep = std::string(10001, '[') + std::string(10001, ']');
  // Most publish cases carry the number 1 as version, the one the server holds, so a stale version
  // cannot be why they are refused; that would be answered 409, not 400.
  struct Case {
    std::string name, suffix, body, want;
  } cases[] = {
      {"compile: empty body", "/compile", "", badCompile},
      {"compile: fractional loop address", "/compile",
       R"({"configData":{"devices":[{"inputLoops":[{"loopAddr":1.5}]}]}})", badCompile},
      {"compile: context of the wrong type", "/compile", R"({"context":[]})", badCompile},
      {"publish: empty body", "/publish", "", badPublish},
      {"publish: version as text", "/publish", R"({"configData":{"version":"1"}})", badPublish},
      {"publish: params not an object", "/publish",
       R"({"configData":{"version":1,"events":[{"scenes":[{"actions":[{"params":[1]}]}]}]}})",
       badPublish},
      {"publish: condition mask out of range", "/publish",
       R"({"configData":{"version":1,"events":[{"scenes":[{"conditionMask":-1}]}]}})", badPublish},
      {"publish: configData a list", "/publish", R"({"configData":[]})", badPublish},
      {"publish: author a number", "/publish", R"({"configData":{"version":1},"author":7})",
       badPublish},
      {"publish: nesting too deep", "/publish", deep, badPublish},
      {"rollback: fraction", "/rollback", R"({"versionNo":1.5})", badRollback},
      {"rollback: text", "/rollback", R"({"versionNo":"1"})", badRollback},
      {"rollback: malformed", "/rollback", R"({"versionNo":)", badRollback},
      {"templates: element not an object", "/templates", R"({"customSceneTemplates":[1]})",
       badTemplates},
      {"templates: list a text", "/templates", R"({"customActionGroups":"x"})", badTemplates},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call("POST", room + c.suffix, c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, c.want);
  }
  // Checked once after all cases, since a body stored by any of them would still show here: as a
  // higher version, a history entry or a template list that is no longer null.
  EXPECT_EQ(currentVersion(room), 1);
  EXPECT_EQ(versionNumbers(room), (std::vector<std::int64_t>{}));
  EXPECT_EQ(text(data(call("GET", room + "/templates"))),
            R"({"customSceneTemplates":null,"customActionGroups":null})");

  // JSON null is an empty request, not a malformed one: version 0 is not the server's 1.
  auto empty = call("POST", room + "/publish", "null");
  EXPECT_EQ(empty.status, 409);
  EXPECT_EQ(empty.body, failure("VERSION_CONFLICT", "配置版本已过期，请重新加载后发布"));
}

// A rollback needs a version from the history. Bodies that parse but name none are answered like
// an unknown version, with 500, and not like malformed input with 400.
TEST_F(HostConfigAPITest, RollbackToAVersionNeverPublished) {
  // One publish makes version 2, so the history is not empty and the rollbacks fail for their
  // number alone.
  ASSERT_EQ(call("POST", room + "/publish", publishBody(testrooms::sceneRoom(1, "", ""))).status,
            200);
  for (const char* body : {R"({"versionNo":9,"author":"x"})", "{}", "null"}) {
    SCOPED_TRACE(body);
    auto r = call("POST", room + "/rollback", body);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, failure("ROLLBACK_FAILED", "回滚失败"));
  }
  // A failed rollback adds nothing: a version 3 in either place would mean it was stored before it
  // failed.
  EXPECT_EQ(currentVersion(room), 2);
  EXPECT_EQ(versionNumbers(room), (std::vector<std::int64_t>{2}));
}

// The same oversized room goes to both endpoints. Compile succeeds as a request and reports the
// problem inside its data, while publish refuses the room and stores nothing.
TEST_F(HostConfigAPITest, ImageTooLargeForItsFrame) {
  auto huge = testrooms::oversizedRoom(1);
  // `data` expects status 200, so the errors checked below belong to a successful answer.
  auto compiled = data(call("POST", room + "/compile",
                            R"({"configData":)" + text(toJson(testrooms::configOf(huge))) + "}"));
  // Without an image the MD5 is present but empty, while the hex text is left out altogether.
  EXPECT_EQ(compiled.at("datMd5"), "");
  EXPECT_FALSE(compiled.as_object().contains("datHex"));
  ASSERT_EQ(compiled.at("errors").as_array().size(), 1u);
  // The error names the block and the attribute that caused it, here the device's output loops.
  EXPECT_EQ(compiled.at("errors").at(0).at("blockType"), "deviceExists");
  EXPECT_EQ(compiled.at("errors").at(0).at("error").at("attribute"), "outputLoops");

  auto r =
      call("POST", room + "/publish", publishBody(huge, R"(,"context":)" + std::string(kContext)));
  EXPECT_EQ(r.status, 400);
  auto answer = platform::json::parse(r.body).value();
  EXPECT_EQ(answer.at("code"), "PUBLISH_VALIDATION");
  // The message repeats the code and then names the device, so only this beginning is compared.
  EXPECT_TRUE(answer.at("message").as_string().starts_with("PUBLISH_VALIDATION: 设备「大」"))
      << r.body;
  EXPECT_EQ(currentVersion(room), 1);
  EXPECT_EQ(versionNumbers(room), (std::vector<std::int64_t>{}));
  // The lock went with the refused publish.
  EXPECT_EQ(call("POST", room + "/publish", publishBody(testrooms::sceneRoom(1, "", ""))).status,
            200);
}

// Engineers publish two room types at once, round after round, everyone on the version they
// loaded at the start of the round: per room type exactly one publish wins a round and every
// other is answered 409 with the lock or the version conflict; the histories have no gaps and
// no duplicates.
TEST_F(HostConfigAPITest, ConcurrentPublishes) {
  // Two room types of the same hotel; a publish on one must not block or outdate the other.
  const std::string rooms[] = {room, "/api/hotels/1001/room-types/3/config"};
  constexpr int kPerRoom = 8;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Built before any thread starts, so all eight clients of a room type send the same base
    // version. In the first round that is 1, and the single winner makes it 2 for the next round.
    std::string bodies[2];
    for (int i = 0; i < 2; ++i)
      bodies[i] =
          publishBody(testrooms::sceneRoom(currentVersion(rooms[i]), "标准客房条件", "正常模式"),
                      R"(,"context":)" + std::string(kContext));
    // Atomic because the client threads count at the same time. The threads only count; the
    // expectations are checked after the join.
    std::atomic<int> wins[2] = {0, 0};
    std::atomic<int> refused[2] = {0, 0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 2 * kPerRoom; ++t) {
      // `t` is captured by value because the loop goes on changing it. The rest is captured by
      // reference, which holds because the threads are joined within the same round.
      clients.emplace_back([&, t] {
        // Even clients publish to the first room type and odd ones to the second, eight each.
        int i = t % 2;
        // Cuts the closing brace off the shared body and appends the author, so client 3 ends its
        // body with ,"author":"工程师3"}.
        auto r = call("POST", rooms[i] + "/publish",
                      bodies[i].substr(0, bodies[i].size() - 1) + R"(,"author":"工程师)" +
                          std::to_string(t) + "\"}");
        // Any other answer is counted nowhere, which leaves the totals below short and fails the
        // round. The lock message is matched only up to the start of the holder's name, since any
        // of the clients may hold the lock.
        if (r.status == 200) {
          ++wins[i];
        } else if (r.status == 409 &&
                   (r.body.find(R"("code":"PUBLISH_LOCKED","message":"用户 工程师)") !=
                        std::string::npos ||
                    r.body == failure("VERSION_CONFLICT", "配置版本已过期，请重新加载后发布"))) {
          ++refused[i];
        }
      });
    }
    for (auto& c : clients) c.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(wins[i], 1) << rooms[i];
      // Together with the single win this accounts for all eight clients: 1 + 7.
      EXPECT_EQ(refused[i], kPerRoom - 1) << rooms[i];
    }
  }
  // Four rounds on top of the seed's version 1 give 2 to 5, newest first.
  for (const auto& r : rooms) EXPECT_EQ(versionNumbers(r), (std::vector<std::int64_t>{5, 4, 3, 2}));
}

}  // namespace
