// The hotel, model and model-group endpoints through the running server, on a development
// store over a data directory of the test's own.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/domain/device_model.h"
#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/session_service.h"
#include "mock/temp_dir.h"

namespace {

using apitest::Reply;
using testutil::readFile;
using testutil::writeFile;

// Runs the server on a file-backed development store in a temporary directory and compares its
// answers, mostly byte for byte, with expected JSON. Seed files are written before the server
// starts; tests that need other files stop it, change the directory and call `start` again.
// Requests go through `call`, and several tests then read `models.json` back to see that a change,
// or the lack of one, reached the disk. This secret is shared by the server's configuration and
// `bearer`, which is what makes tokens issued in the test acceptable to the server.
constexpr const char* kSecret = "api-test-secret";

// Serves as both seed and expected answer, so its key order and spacing must be those the server
// writes. The second hotel has no `Code`, and the answer must leave it out too.
const char* kHotels =
    R"([{"GroupName":"湖畔酒店集团","Hotels":[{"HotelId":1001,"HotelName":"西湖店","Code":"HZ"},)"
    R"({"HotelId":1002,"HotelName":"金鸡湖店"}]}])";
// Room type 2 stands before 1 on purpose: the answer has to keep the file's order. The row of
// hotel 1002 shows that the list is filtered by hotel.
const char* kRooms =
    R"([{"RoomTypeId":2,"HotelId":1001,"RoomTypeName":"双床房","ConfigVersion":0,"UpdatedAt":""},)"
    R"({"RoomTypeId":1,"HotelId":1001,"RoomTypeName":"大床房","ConfigVersion":0,"UpdatedAt":""},)"
    R"({"RoomTypeId":11,"HotelId":1002,"RoomTypeName":"套房","ConfigVersion":3,"UpdatedAt":""}])";

// `data` is spliced in as raw JSON, and the answer ends in a newline that the comparisons include.
std::string ok(const std::string& data) {
  return R"({"success":true,"data":)" + data + "}\n";
}
// Nothing is escaped here, so the code and message must not hold quotes or backslashes.
std::string failure(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}

class StoreAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "hotels.json", kHotels);
    writeFile(dir / "room-types.json", kRooms);
    writeFile(dir / "models.json", "[]");
    start();
  }

  // Apart from `SetUp` so that a test can start a fresh store over changed files.
  void start() {
    cfg.DataDir = dir.path();
    cfg.SessionSecret = kSecret;
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  Reply call(const std::string& method, const std::string& target, const std::string& body = "",
             const std::vector<std::string>& headers = {}) {
    return apitest::send(server->port(), method, target, body, headers);
  }

  // Issues the token with a session service of the test's own, so no login route is needed;
  // `admin` decides whether the guarded group routes answer 200 or 403.
  std::string bearer(const std::string& user, bool admin) {
    service::SessionService sessions(kSecret, std::chrono::hours(1));
    return "Authorization: Bearer " + *sessions.Issue(user, admin);
  }

  // Declared before the server, so the directory is removed only after the server has been
  // destroyed.
  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(StoreAPITest, HotelsAndRoomTypes) {
  // A negative id is still a number and just finds no rooms. Text is refused, and so is the
  // 20-digit id, which is beyond the 64-bit range of about 9.2e18.
  struct Case {
    std::string target;
    long status;
    std::string body;
  } cases[] = {
      {"/api/hotels", 200, ok(kHotels)},
      {"/api/hotels/1001/room-types", 200,
       ok(R"([{"RoomTypeId":2,"HotelId":1001,"RoomTypeName":"双床房","ConfigVersion":0,"UpdatedAt":""},)"
          R"({"RoomTypeId":1,"HotelId":1001,"RoomTypeName":"大床房","ConfigVersion":0,"UpdatedAt":""}])")},
      {"/api/hotels/-3/room-types", 200, ok("[]")},
      {"/api/hotels/abc/room-types", 400, failure("BAD_HOTEL_ID", "酒店编号非法")},
      {"/api/hotels/%E9%85%92%E5%BA%97/room-types", 400, failure("BAD_HOTEL_ID", "酒店编号非法")},
      {"/api/hotels/99999999999999999999/room-types", 400, failure("BAD_HOTEL_ID", "酒店编号非法")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = call("GET", c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(StoreAPITest, HotelFilesMissing) {
  // The old server goes first, so that the one started below has to find its data without the two
  // files.
  server.reset();
  std::filesystem::remove(dir / "hotels.json");
  std::filesystem::remove(dir / "room-types.json");
  testutil::WorkingDir cd(dir.path());  // away from the seeds of the source tree
  start();
  EXPECT_EQ(call("GET", "/api/hotels").body, failure("HOTEL_FETCH_FAILED", "获取酒店数据失败"));
  EXPECT_EQ(call("GET", "/api/hotels/1/room-types").body,
            failure("ROOM_FETCH_FAILED", "获取房型列表失败"));
}

TEST_F(StoreAPITest, ModelLifecycle) {
  auto created =
      call("POST", "/api/models",
           R"({"modelName":["温控器","i18n_7"],"remark":["",""],"modelType":"peripheral",)"
           R"("groupId":"mg3","status":"active","contentJson":{"b":1,"a":2}})");
  ASSERT_EQ(created.status, 200) << created.body;
  // The catalogue starts empty and the body names no id, so the store hands out `m1`.
  EXPECT_NE(created.body.find(R"("modelId":"m1")"), std::string::npos);
  // The content was sent as b, a and comes back with its keys sorted.
  EXPECT_NE(created.body.find(R"("contentJson":{"a":2,"b":1})"), std::string::npos);

  // The path id wins over the body's.
  auto updated =
      call("PUT", "/api/models/m1", R"({"modelId":"m9","modelType":"host","version":7})");
  ASSERT_EQ(updated.status, 200);
  // A PUT replaces the model instead of merging: the name missing from the body becomes null. The
  // body's version 7 is ignored as well, and the answer says 2.
  EXPECT_NE(updated.body.find(R"("modelId":"m1","modelName":null)"), std::string::npos);
  EXPECT_NE(updated.body.find(R"("version":2)"), std::string::npos);

  EXPECT_EQ(call("PATCH", "/api/models/m1/status", R"({"status":"disabled"})").body,
            ok(R"({"updated":true})"));
  auto got = call("GET", "/api/models/m1");
  EXPECT_NE(got.body.find(R"("status":"disabled")"), std::string::npos);

  // The data directory holds the change.
  std::vector<domain::DeviceModel> onDisk;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "models.json"), onDisk));
  // Fatal, since the next line reads the first element.
  ASSERT_EQ(onDisk.size(), 1u);
  EXPECT_EQ(onDisk[0].Status, "disabled");

  EXPECT_EQ(call("DELETE", "/api/models/m1").body, ok("null"));
  EXPECT_EQ(call("GET", "/api/models/m1").body, failure("MODEL_NOT_FOUND", "模型不存在"));
  // A second delete reports the delete failure, while a GET of the same id says not found.
  EXPECT_EQ(call("DELETE", "/api/models/m1").body, failure("MODEL_DELETE_FAILED", "删除模型失败"));
}

TEST_F(StoreAPITest, ModelListPaging) {
  for (int i = 0; i < 45; ++i)
    ASSERT_EQ(call("POST", "/api/models", R"({"modelType":"host"})").status, 200);
  // Unreadable numbers fall back to page 1 and size 20, but readable ones are echoed as given,
  // even 0 and the ends of the 64-bit range, where a plain (page - 1) * pageSize would overflow.
  struct Case {
    std::string query;
    std::string tail;  // the answer after the items
  } cases[] = {
      {"?page=3&pageSize=20", R"("page":3,"pageSize":20,"total":45})"},
      {"?page=x&pageSize=y", R"("page":1,"pageSize":20,"total":45})"},
      {"?page=0", R"("page":0,"pageSize":20,"total":45})"},
      {"?page=9223372036854775807&pageSize=9223372036854775807",
       R"("page":9223372036854775807,"pageSize":9223372036854775807,"total":45})"},
      {"?page=-9223372036854775808&pageSize=0",
       R"("page":-9223372036854775808,"pageSize":0,"total":45})"},
      {"?type=condition", R"("page":1,"pageSize":20,"total":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = call("GET", "/api/models" + c.query);
    EXPECT_EQ(r.status, 200);
    // Cuts after the last "]," which closes the items, also when they are empty, and adds the
    // envelope's own closing brace to the expected tail.
    EXPECT_EQ(r.body.substr(r.body.rfind("],") + 2), c.tail + "}\n");
  }
  auto third = call("GET", "/api/models?page=3&pageSize=20");
  // Page 3 of 20 skips (3 - 1) * 20 = 40 models, so it opens with the 41st, `m41`.
  EXPECT_NE(third.body.find(R"("items":[{"modelId":"m41")"), std::string::npos);
}

TEST_F(StoreAPITest, IdsWithEscapesAndChineseCharacters) {
  auto created = call("POST", "/api/models", R"({"modelId":"型号/一 号","modelType":"host"})");
  ASSERT_EQ(created.status, 200);
  // The id's slash is sent as %2F and must stay inside one path segment; split at it, the id would
  // never match.
  const std::string path = "/api/models/%E5%9E%8B%E5%8F%B7%2F%E4%B8%80%20%E5%8F%B7";
  EXPECT_EQ(call("GET", path).status, 200);
  EXPECT_EQ(call("PATCH", path + "/status", R"({"status":"x"})").status, 200);
  EXPECT_EQ(call("PUT", path, "{}").status, 200);
  // The part of the id before the slash is not a model by itself.
  EXPECT_EQ(call("GET", "/api/models/%E5%9E%8B%E5%8F%B7").status, 404);
  EXPECT_EQ(call("DELETE", path).status, 200);
}

TEST_F(StoreAPITest, BadBodiesNeverReachTheStore) {
  // Nesting this deep must end in an ordinary 400, not exhaust the parser's stack.
  const std::string deep(20000, '[');
  // Covers an empty body, cut-off JSON, a string where the version should be a number, 1e400,
  // which is beyond a double's largest value of about 1.8e308, and an array in place of an object.
  struct Case {
    std::string method, target, body;
    long status;
    std::string answer;
  } cases[] = {
      {"POST", "/api/models", "", 400, failure("BAD_REQUEST", "请求体格式错误")},
      {"POST", "/api/models", "{\"modelType\":", 400, failure("BAD_REQUEST", "请求体格式错误")},
      {"POST", "/api/models", deep, 400, failure("BAD_REQUEST", "请求体格式错误")},
      {"POST", "/api/models", R"({"version":"2"})", 400, failure("BAD_REQUEST", "请求体格式错误")},
      {"POST", "/api/models", R"({"version":1e400})", 400,
       failure("BAD_REQUEST", "请求体格式错误")},
      {"PUT", "/api/models/m1", "[1]", 400, failure("BAD_REQUEST", "请求体格式错误")},
      // The body is judged before the id is looked at.
      {"PATCH", "/api/models/nope/status", "not json", 400,
       failure("BAD_REQUEST", "请求体格式错误")},
      {"PATCH", "/api/models/nope/status", R"({"status":"a"})", 404,
       failure("MODEL_NOT_FOUND", "模型不存在")},
  };
  for (const auto& c : cases) {
    // Only the first 20 bytes of the body are put in the trace, as one body is 20,000 long.
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body.substr(0, 20));
    auto r = call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.answer);
  }
  // The seed is still there byte for byte, so no refused request rewrote the file.
  EXPECT_EQ(readFile(dir / "models.json"), "[]");
}

TEST_F(StoreAPITest, ModelGroupsAndTheirGuards) {
  auto list = call("GET", "/api/model-groups");
  // No group file is seeded, yet three groups are listed; that is why the group created below
  // becomes `mg4`.
  EXPECT_TRUE(list.body.ends_with("],\"total\":3}}\n")) << list.body;
  // The id in this body never counts: the POST assigns `mg4`, and the PUT to `mg4` keeps the
  // path's id.
  const std::string body = R"({"id":"mg1","name":"门锁","enUs":"Lock","sortOrder":4})";
  const auto admin = bearer("alice", true);
  const auto user = bearer("bob", false);
  // The rows run in order on one store, so they cannot be rearranged: `mg4` is created, updated,
  // deleted, and then missing. Without a token the answer is 401, with a non-admin's it is 403.
  struct Case {
    std::string method, target;
    std::vector<std::string> headers;
    long status;
    std::string answer;
  } cases[] = {
      {"POST", "/api/model-groups", {}, 401, failure("UNAUTHORIZED", "未认证或会话已过期")},
      {"POST", "/api/model-groups", {user}, 403, failure("FORBIDDEN", "无管理员权限")},
      {"PUT", "/api/model-groups/mg1", {}, 401, failure("UNAUTHORIZED", "未认证或会话已过期")},
      {"DELETE", "/api/model-groups/mg1", {user}, 403, failure("FORBIDDEN", "无管理员权限")},
      {"POST",
       "/api/model-groups",
       {admin},
       200,
       ok(R"({"id":"mg4","name":"门锁","enUs":"Lock","description":"","sortOrder":4})")},
      {"PUT",
       "/api/model-groups/mg9",
       {admin},
       404,
       failure("MODEL_GROUP_NOT_FOUND", "模型分组不存在")},
      {"PUT",
       "/api/model-groups/mg4",
       {admin},
       200,
       ok(R"({"id":"mg4","name":"门锁","enUs":"Lock","description":"","sortOrder":4})")},
      {"DELETE", "/api/model-groups/mg4", {admin}, 200, ok(R"({"deleted":true})")},
      {"DELETE",
       "/api/model-groups/mg4",
       {admin},
       404,
       failure("MODEL_GROUP_NOT_FOUND", "模型分组不存在")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto r = call(c.method, c.target, c.method == "DELETE" ? "" : body, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.answer);
  }
}

TEST_F(StoreAPITest, ParallelClientsLoseNoChange) {
  constexpr int kClients = 8, kEach = 15;
  std::vector<std::thread> clients;
  // The thread number is captured by value, because the loop changes `t` while the threads run.
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto created =
            call("POST", "/api/models",
                 R"({"modelType":"host","remark":["client )" + std::to_string(t) + R"("]})");
        // A fatal failure here leaves only this thread's function; the count after the join then
        // falls short too.
        ASSERT_EQ(created.status, 200);
        // 11 is the length of `"modelId":"`, so `at` points at the id's first character and the
        // next quote ends it.
        auto at = created.body.find(R"("modelId":")") + 11;
        std::string id = created.body.substr(at, created.body.find('"', at) - at);
        ASSERT_EQ(call("PATCH", "/api/models/" + id + "/status", R"({"status":"checked"})").status,
                  200);
      }
    });
  // All clients must be done before the file is read.
  for (auto& c : clients) c.join();

  std::vector<domain::DeviceModel> onDisk;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "models.json"), onDisk));
  // 8 clients times 15 models makes 120; a lost write would leave fewer.
  ASSERT_EQ(onDisk.size(), std::size_t{kClients * kEach});
  std::set<std::string> ids;
  for (const auto& m : onDisk) {
    ids.insert(m.ModelID);
    EXPECT_EQ(m.Status, "checked");
  }
  // The set drops duplicates, so equal sizes mean that no id was handed out twice.
  EXPECT_EQ(ids.size(), onDisk.size());
  auto listed = call("GET", "/api/models?pageSize=1000");
  EXPECT_NE(listed.body.find(R"("total":120})"), std::string::npos);
}

TEST_F(StoreAPITest, UndecodableCatalogueIsKeptAsideAtTheFirstChange) {
  server.reset();
  // Valid JSON, but the version is text where a number belongs, so it cannot be decoded as a
  // model.
  writeFile(dir / "models.json", R"([{"modelId":"m1","version":"one"}])");
  start();
  // The listing answers as if the catalogue were empty instead of failing.
  EXPECT_NE(call("GET", "/api/models").body.find(R"("total":0})"), std::string::npos);
  ASSERT_EQ(call("POST", "/api/models", "{}").status, 200);
  int aside = 0;
  for (const auto& name : testutil::entries(dir.path()))
    if (name.rfind("models.json.corrupt-", 0) == 0) {
      ++aside;
      // The copy kept aside holds the old bytes unchanged, so the data can still be recovered by
      // hand.
      EXPECT_EQ(readFile(dir / name), R"([{"modelId":"m1","version":"one"}])");
    }
  EXPECT_EQ(aside, 1);
}

}  // namespace
