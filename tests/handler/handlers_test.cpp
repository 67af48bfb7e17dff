// The model, model-group and hotel handlers called directly: parameters, bodies, and the
// mapping of every failure to its status, code and message.

#include <gtest/gtest.h>

#include "internal/handler/hotel_handler.h"
#include "internal/handler/model_group_handler.h"
#include "internal/handler/model_handler.h"
#include "internal/repository/mock/hotel_repository.h"
#include "internal/repository/mock/model_group_repository.h"
#include "internal/repository/mock/model_repository.h"
#include "mock/temp_dir.h"

namespace {

namespace http = platform::http;
namespace bj = platform::json::bj;

// Stores whose every operation fails.
struct BrokenModels : repository::ModelRepository {
  // Each failing answer copies this text, and none of the expected bodies contains it: handlers
  // must replace the store's words with their own code and message.
  platform::Error err{"disk on fire"};
  platform::Result<domain::ModelPage> List(const platform::Context&,
                                           const domain::ModelFilter&) override {
    return std::unexpected(err);
  }
  platform::Result<domain::DeviceModel> GetByID(const platform::Context&,
                                                const std::string&) override {
    return std::unexpected(err);
  }
  platform::Result<domain::DeviceModel> Create(const platform::Context&,
                                               const domain::DeviceModel&) override {
    return std::unexpected(err);
  }
  platform::Result<domain::DeviceModel> Update(const platform::Context&,
                                               const domain::DeviceModel&) override {
    return std::unexpected(err);
  }
  platform::Status SetStatus(const platform::Context&, const std::string&,
                             const std::string&) override {
    return std::unexpected(err);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override {
    return std::unexpected(err);
  }
};

struct BrokenGroups : repository::ModelGroupRepository {
  platform::Error err{"gone"};
  platform::Result<std::vector<domain::ModelGroup>> List(const platform::Context&) override {
    return std::unexpected(err);
  }
  platform::Result<domain::ModelGroup> Create(const platform::Context&,
                                              const domain::ModelGroup&) override {
    return std::unexpected(err);
  }
  platform::Result<domain::ModelGroup> Update(const platform::Context&,
                                              const domain::ModelGroup&) override {
    return std::unexpected(err);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override {
    return std::unexpected(err);
  }
};

struct BrokenHotels : repository::HotelRepository {
  platform::Result<std::vector<domain::HotelGroup>> FetchHotelGroups(
      const platform::Context&) override {
    return platform::fail("no file");
  }
  platform::Result<std::vector<domain::RoomType>> FetchRoomTypes(const platform::Context&,
                                                                 std::int64_t) override {
    return platform::fail("no file");
  }
};

// Builds a request from a body, path parameters by name and a query. The query goes in undecoded,
// as it would stand in a URL, so escapes such as %20 and %2B are still there for the code under
// test to decode.
http::Request request(std::string body = "",
                      std::vector<std::pair<std::string, std::string>> params = {},
                      std::string query = "") {
  http::Request r;
  r.body = std::move(body);
  r.params = std::move(params);
  r.rawQuery = std::move(query);
  return r;
}

struct Answer {
  int status;
  std::string body;
};

// The request is taken by value because handler methods want a non-const reference: callers can
// then pass a temporary, and a table row passed in keeps its own copy unchanged. The const H&
// limits this helper to const handler methods.
template <class H, class M>
Answer call(const H& h, M method, http::Request r) {
  http::Response w;
  (h.*method)(r, w);
  return {w.status, w.body};
}

std::string errorBody(const char* code, const char* message) {
  return std::string(R"({"success":false,"code":")") + code + R"(","message":")" + message +
         "\"}\n";
}

class ModelHandlerTest : public ::testing::Test {
 protected:
  // Run away from the source tree so that no seed catalogue is found.
  testutil::TempDir dir;
  // Must follow dir, whose path it enters, and come before the services, so that they are built
  // inside the temporary directory. Destruction runs in reverse, so this object goes before the
  // folder does.
  testutil::WorkingDir cd{dir.path()};
  // GoogleTest builds a new fixture for each test, so each begins with an empty store and the
  // first created model is m1.
  service::ModelService models{std::make_shared<mock::ModelRepository>(dir.path())};
  handler::ModelHandler h{models};
  service::ModelService broken{std::make_shared<BrokenModels>()};
  handler::ModelHandler failing{broken};
};

TEST_F(ModelHandlerTest, CreateGetUpdateStatusDelete) {
  auto created = call(h, &handler::ModelHandler::Create,
                      request(R"({"modelName":["面板",""],"modelType":"peripheral"})"));
  EXPECT_EQ(created.status, 200);
  EXPECT_NE(created.body.find(R"("modelId":"m1")"), std::string::npos) << created.body;

  // The path id wins over the body's.
  auto updated = call(h, &handler::ModelHandler::Update,
                      request(R"({"modelId":"m9","modelType":"host"})", {{"modelId", "m1"}}));
  EXPECT_EQ(updated.status, 200);
  EXPECT_NE(updated.body.find(R"("modelId":"m1")"), std::string::npos) << updated.body;
  EXPECT_NE(updated.body.find(R"("version":2)"), std::string::npos);

  auto status = call(h, &handler::ModelHandler::SetStatus,
                     request(R"({"status":"disabled"})", {{"modelId", "m1"}}));
  EXPECT_EQ(status.body, "{\"success\":true,\"data\":{\"updated\":true}}\n");
  // SetStatus answers with a flag and not with the model, so a separate read is needed to prove
  // that the new status was kept.
  auto got = call(h, &handler::ModelHandler::GetByID, request("", {{"modelId", "m1"}}));
  EXPECT_NE(got.body.find(R"("status":"disabled")"), std::string::npos);

  auto deleted = call(h, &handler::ModelHandler::Delete, request("", {{"modelId", "m1"}}));
  EXPECT_EQ(deleted.body, "{\"success\":true,\"data\":null}\n");
}

// The store is empty, so total stays 0 and the rows differ in paging alone. A value that is
// missing or cannot be read as a 64-bit integer falls back to page 1 or size 20. A readable value
// is echoed as it is, even 0 or -2, with no clamping. %2B5 decodes to +5 and reads as 5; a bare +
// decodes to a blank, and a leading blank makes the number unreadable, so the size is 20. Of two
// page values the first counts.
TEST_F(ModelHandlerTest, ListEchoesThePagingItPassedOn) {
  struct Case {
    std::string query;
    std::string want;  // page, pageSize and total of the answer
  } cases[] = {
      {"", R"("page":1,"pageSize":20,"total":0})"},
      {"page=x&pageSize=y", R"("page":1,"pageSize":20,"total":0})"},
      {"page=0", R"("page":0,"pageSize":20,"total":0})"},
      {"page=-2&pageSize=%2B5", R"("page":-2,"pageSize":5,"total":0})"},
      {"pageSize=+5", R"("page":1,"pageSize":20,"total":0})"},  // "+" is a blank
      {"page=99999999999999999999", R"("page":1,"pageSize":20,"total":0})"},
      {"page=9223372036854775807&pageSize=9223372036854775807",
       R"("page":9223372036854775807,"pageSize":9223372036854775807,"total":0})"},
      {"page=2&page=3", R"("page":2,"pageSize":20,"total":0})"},
      {"page= 2", R"("page":1,"pageSize":20,"total":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto a = call(h, &handler::ModelHandler::List, request("", {}, c.query));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"success":true,"data":{"items":[],)" + c.want + "}\n");
  }
}

// Three models are stored: one host and two peripherals, one of which has RELAY in its name. Both
// queries decode the keyword to a blank and relay, so the match must ignore the blank and the
// letter case. The type drops Relay Module and the keyword drops the other peripheral, which
// leaves one.
TEST_F(ModelHandlerTest, ListPassesTheFilter) {
  for (const char* body : {R"({"modelName":["Relay Module",""],"modelType":"host"})",
                           R"({"modelName":["调光模块",""],"modelType":"peripheral"})",
                           R"({"modelName":["RELAY 面板",""],"modelType":"peripheral"})"})
    ASSERT_EQ(call(h, &handler::ModelHandler::Create, request(body)).status, 200);
  // The models were created without a status, so status=active matches none of them. Without that
  // filter the next query finds one, which shows that the 0 comes from the status and not from the
  // keyword.
  auto a = call(h, &handler::ModelHandler::List,
                request("", {}, "type=peripheral&keyword=%20relay&status=active"));
  EXPECT_NE(a.body.find(R"("total":0)"), std::string::npos);
  a = call(h, &handler::ModelHandler::List, request("", {}, "type=peripheral&keyword=+relay"));
  EXPECT_NE(a.body.find(R"("total":1)"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("RELAY 面板"), std::string::npos);
}

// No row stores a model, so m1 is as unknown as m9 throughout. The row with body "[" uses such an
// id and still wants 400, which fixes the order: decode first, look up second. A failing store
// must be told apart from a missing record on update, 500 against 404, whereas deleting an unknown
// id is answered with 500.
TEST_F(ModelHandlerTest, Failures) {
  using H = handler::ModelHandler;
  const auto badBody = errorBody("BAD_REQUEST", "请求体格式错误");
  const auto notFound = errorBody("MODEL_NOT_FOUND", "模型不存在");
  struct Case {
    const char* name;
    const H& handler;
    void (H::*method)(http::Request&, http::Response&) const;
    http::Request req;
    int status;
    std::string body;
  } cases[] = {
      {"create: empty body", h, &H::Create, request(""), 400, badBody},
      {"create: malformed", h, &H::Create, request("{\"modelId\":"), 400, badBody},
      {"create: wrong type", h, &H::Create, request(R"({"version":"1"})"), 400, badBody},
      {"create: fraction", h, &H::Create, request(R"({"version":1.5})"), 400, badBody},
      {"create: store fails", failing, &H::Create, request("{}"), 500,
       errorBody("MODEL_CREATE_FAILED", "创建模型失败")},
      {"update: body first", h, &H::Update, request("[", {{"modelId", "m1"}}), 400, badBody},
      {"update: unknown id", h, &H::Update, request("{}", {{"modelId", "m9"}}), 404, notFound},
      // A store that failed is no unknown model.
      {"update: store fails", failing, &H::Update, request("{}", {{"modelId", "m1"}}), 500,
       errorBody("MODEL_UPDATE_FAILED", "更新模型失败")},
      {"get: unknown id", h, &H::GetByID, request("", {{"modelId", "型号%2F1"}}), 404, notFound},
      {"status: not JSON", h, &H::SetStatus, request("status=x", {{"modelId", "m1"}}), 400,
       badBody},
      {"status: wrong type", h, &H::SetStatus, request(R"({"status":1})", {{"modelId", "m1"}}), 400,
       badBody},
      {"status: unknown id", h, &H::SetStatus, request(R"({"status":"a"})", {{"modelId", "m1"}}),
       404, notFound},
      {"delete: unknown id", h, &H::Delete, request("", {{"modelId", "m1"}}), 500,
       errorBody("MODEL_DELETE_FAILED", "删除模型失败")},
      {"list: store fails", failing, &H::List, request(), 500,
       errorBody("MODEL_LIST_FAILED", "获取模型列表失败")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = call(c.handler, c.method, c.req);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
  }
}

// The JSON value null passes decoding and leaves the record at its defaults, with modelName itself
// null. An empty body is different: it is no JSON at all and is refused with 400.
TEST_F(ModelHandlerTest, NullBodyIsAnEmptyRecord) {
  auto a = call(h, &handler::ModelHandler::Create, request("null"));
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find(R"("modelId":"m1","modelName":null)"), std::string::npos) << a.body;
}

// The mock group store takes no path and starts with three groups of its own, which the list test
// counts on.
class ModelGroupHandlerTest : public ::testing::Test {
 protected:
  service::ModelGroupService groups{std::make_shared<mock::ModelGroupRepository>()};
  handler::ModelGroupHandler h{groups};
  service::ModelGroupService broken{std::make_shared<BrokenGroups>()};
  handler::ModelGroupHandler failing{broken};
};

TEST_F(ModelGroupHandlerTest, ListCreateUpdateDelete) {
  using H = handler::ModelGroupHandler;
  auto list = call(h, &H::List, request());
  EXPECT_NE(list.body.find(R"("total":3})"), std::string::npos) << list.body;
  // rfind with position 0 can match at the very start alone, so this checks a prefix without
  // searching the whole body.
  EXPECT_EQ(list.body.rfind(R"({"success":true,"data":{"items":[{"id":"mg1")", 0), 0u);

  // The body's id mg1 is ignored. With three groups present the store hands out mg4.
  auto created = call(h, &H::Create, request(R"({"id":"mg1","name":"门锁","sortOrder":4})"));
  EXPECT_EQ(created.body,
            "{\"success\":true,\"data\":{\"id\":\"mg4\",\"name\":\"门锁\",\"enUs\":\"\","
            "\"description\":\"\",\"sortOrder\":4}}\n");

  auto updated = call(h, &H::Update, request(R"({"id":"mg1","name":"智能门锁"})", {{"id", "mg4"}}));
  EXPECT_NE(updated.body.find(R"("id":"mg4","name":"智能门锁")"), std::string::npos);

  auto deleted = call(h, &H::Delete, request("", {{"id", "mg4"}}));
  EXPECT_EQ(deleted.body, "{\"success\":true,\"data\":{\"deleted\":true}}\n");
}

// The update with an empty body names an existing group, mg1, yet gets 400, as decoding comes
// first. The two delete rows want the same 404, whether the group is unknown or the store failed,
// while a failed list or create is 500.
TEST_F(ModelGroupHandlerTest, Failures) {
  using H = handler::ModelGroupHandler;
  const auto badBody = errorBody("BAD_REQUEST", "请求体格式错误");
  const auto notFound = errorBody("MODEL_GROUP_NOT_FOUND", "模型分组不存在");
  struct Case {
    const char* name;
    const H& handler;
    void (H::*method)(http::Request&, http::Response&) const;
    http::Request req;
    int status;
    std::string body;
  } cases[] = {
      {"list fails", failing, &H::List, request(), 500,
       errorBody("MODEL_GROUP_LIST_FAILED", "查询模型分组失败")},
      {"create: bad body", h, &H::Create, request("{"), 400, badBody},
      {"create: wrong type", h, &H::Create, request(R"({"sortOrder":"1"})"), 400, badBody},
      {"create fails", failing, &H::Create, request("{}"), 500,
       errorBody("MODEL_GROUP_CREATE_FAILED", "创建模型分组失败")},
      {"update: bad body", h, &H::Update, request("", {{"id", "mg1"}}), 400, badBody},
      {"update: unknown", h, &H::Update, request("{}", {{"id", "mg9"}}), 404, notFound},
      {"delete: unknown", h, &H::Delete, request("", {{"id", "mg9"}}), 404, notFound},
      {"delete fails", failing, &H::Delete, request("", {{"id", "mg1"}}), 404, notFound},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = call(c.handler, c.method, c.req);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
  }
}

TEST(HotelHandler, IdsAndFailures) {
  testutil::TempDir dir;
  // The two JSON files are written before the repository is built on their folder, so they are
  // present whenever it reads them.
  testutil::writeFile(dir / "hotels.json", R"([{"GroupName":"g","Hotels":[]}])");
  testutil::writeFile(dir / "room-types.json",
                      R"([{"RoomTypeId":5,"HotelId":-3,"RoomTypeName":"r"}])");
  service::HotelService hotels{std::make_shared<mock::HotelRepository>(dir.path())};
  handler::HotelHandler h{hotels};
  service::HotelService broken{std::make_shared<BrokenHotels>()};
  handler::HotelHandler failing{broken};
  using H = handler::HotelHandler;
  // Ids are read as signed 64-bit integers: -3 finds the room type stored under it, +7 is valid
  // but has no rooms and gives an empty list, and 9223372036854775808 is one past the largest
  // value and is refused. ConfigVersion and UpdatedAt are not in the file written above and appear
  // with their defaults.
  struct Case {
    const char* name;
    const H& handler;
    void (H::*method)(http::Request&, http::Response&) const;
    std::string hotelId;
    int status;
    std::string body;
  } cases[] = {
      {"groups", h, &H::FetchHotelGroups, "", 200,
       R"({"success":true,"data":[{"GroupName":"g","Hotels":[]}]})"
       "\n"},
      {"negative hotel id", h, &H::FetchRoomTypes, "-3", 200,
       R"({"success":true,"data":[{"RoomTypeId":5,"HotelId":-3,"RoomTypeName":"r",)"
       R"("ConfigVersion":0,"UpdatedAt":""}]})"
       "\n"},
      {"hotel without rooms", h, &H::FetchRoomTypes, "+7", 200, "{\"success\":true,\"data\":[]}\n"},
      {"letters", h, &H::FetchRoomTypes, "abc", 400, errorBody("BAD_HOTEL_ID", "酒店编号非法")},
      {"fraction", h, &H::FetchRoomTypes, "1.0", 400, errorBody("BAD_HOTEL_ID", "酒店编号非法")},
      {"too big", h, &H::FetchRoomTypes, "9223372036854775808", 400,
       errorBody("BAD_HOTEL_ID", "酒店编号非法")},
      {"groups fail", failing, &H::FetchHotelGroups, "", 500,
       errorBody("HOTEL_FETCH_FAILED", "获取酒店数据失败")},
      {"rooms fail", failing, &H::FetchRoomTypes, "1", 500,
       errorBody("ROOM_FETCH_FAILED", "获取房型列表失败")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = call(c.handler, c.method, request("", {{"hotelId", c.hotelId}}));
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
  }
}

}  // namespace

namespace {

// Content nested as deep as a model may be survives a round trip through the store; deeper
// content is refused before it is stored.
TEST(ModelHandlerDepth, ContentAtTheLimitRoundTripsAndDeeperIsRefused) {
  testutil::TempDir dir;
  testutil::WorkingDir cd(dir.path());
  service::ModelService models{std::make_shared<mock::ModelRepository>(dir.path())};
  handler::ModelHandler h{models};
  // Builds depth objects, one inside the other, around a 1: nested(2) is {"a":{"a":1}} and
  // nested(0) is just 1. The text has no blanks, so it can be searched for unchanged in an answer.
  auto nested = [](int depth) {
    std::string content;
    for (int i = 0; i < depth; ++i) content += "{\"a\":";
    content += "1";
    return content + std::string(static_cast<std::size_t>(depth), '}');
  };
  // 65 is the deepest nesting accepted. The record that wraps the content is not counted.
  auto created = call(h, &handler::ModelHandler::Create,
                      request(R"({"modelType":"host","contentJson":)" + nested(65) + "}"));
  // A failure prints at most 200 characters, as the body may hold the whole nested text. ASSERT
  // stops here because the read below needs the stored model.
  ASSERT_EQ(created.status, 200) << created.body.substr(0, 200);
  auto got = call(h, &handler::ModelHandler::GetByID, request("", {{"modelId", "m1"}}));
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find(nested(65)), std::string::npos);

  // One level more is refused with a message of its own, not with the general text for a malformed
  // body.
  auto refused = call(h, &handler::ModelHandler::Create,
                      request(R"({"modelType":"host","contentJson":)" + nested(66) + "}"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"({"success":false,"code":"BAD_REQUEST","message":"模型内容嵌套过深（最多65层）"})"
            "\n");
  // The refused model would have been m2, the next id after m1; a 404 shows that nothing was
  // stored under it.
  EXPECT_EQ(call(h, &handler::ModelHandler::GetByID, request("", {{"modelId", "m2"}})).status,
            404);
}

}  // namespace
