// The model endpoints through the running server in staging with relational model storage,
// against the PocketBase stand-in.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/repository/pocketbase/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "support/pocketbase_stand_in.h"
#include "support/staging_config.h"

namespace {

namespace bj = boost::json;
using apitest::Reply;

class RelationalModelAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = support::stagingOn(pb, "relational-api-test");
    cfg.ModelStorageMode = "relational";
    // Makes sure the mode string really selects relational storage. A fatal failure here also
    // keeps the test body from running.
    ASSERT_TRUE(cfg.UsesRelationalStorage());
    server =
        std::make_unique<server::Server>(router::New(cfg, pocketbase::RelationalRepository(cfg)));
    // Port 0 lets the system pick a free port; `call` asks the server for the one it got.
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  Reply call(const std::string& method, const std::string& target, const std::string& body = "") {
    return apitest::send(server->port(), method, target, body);
  }

  // The `data` of a successful answer.
  bj::value data(const Reply& r) {
    // Only records a wrong status and goes on, since a fatal assertion cannot be used in a
    // function that returns a value. An answer without `data` gives null, the same as one whose
    // `data` is null.
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = bj::parse(r.body);
    return v.as_object().contains("data") ? v.at("data") : bj::value(nullptr);
  }

  // Declared before the server, so it is destroyed after it and outlives any request the server
  // still makes.
  support::PocketBaseStandIn pb;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(RelationalModelAPITest, CreateReadListUpdateStatusDelete) {
  bj::value created = data(call("POST", "/api/models", R"({
      "modelName":["温控面板","i18n_5"],"remark":["客房",""],"modelType":"peripheral",
      "groupId":"g1","version":1,"status":"active","usageConditions":{"room":"all"},
      "contentJson":{"DeviceModeInfo":{"Description":{"DEV_NAME":["温控面板","i18n_5"]},
        "DeviceObjectNodes":{"DeviceClass":{"class":"Thermostat","Node":{"LoopAddr":"1"}}}}}})"));
  const std::string id(created.at("modelId").as_string());
  ASSERT_EQ(id.size(), 15u);
  EXPECT_EQ(created.at("modelType"), "peripheral");
  EXPECT_EQ(created.at("groupId"), "g1");
  // The two-part name comes back as an array, in the shape it was sent, after being taken apart
  // for storage.
  EXPECT_EQ(created.at("contentJson").at("DeviceModeInfo").at("Description").at("DEV_NAME"),
            bj::value(bj::array{"温控面板", "i18n_5"}));
  // One POST is spread over several collections: this content, with one description and one node,
  // gives one record in each of the four.
  EXPECT_EQ(pb.records("device_models").size(), 1u);
  EXPECT_EQ(pb.records("device_model_descriptions").size(), 1u);
  EXPECT_EQ(pb.records("device_nodes").size(), 1u);
  EXPECT_EQ(pb.records("published_xmls").size(), 1u);

  EXPECT_EQ(data(call("GET", "/api/models/" + id)), created);
  // The keyword is the percent-encoded UTF-8 of 温控, the first half of the name, so a partial match
  // is enough.
  bj::value listed = data(call("GET", "/api/models?type=peripheral&keyword=%E6%B8%A9%E6%8E%A7"));
  EXPECT_EQ(listed.at("total"), 1);
  EXPECT_EQ(listed.at("items").at(0), created);
  EXPECT_EQ(data(call("GET", "/api/models?type=condition")).at("total"), 0);

  // The body claims another id and repeats version 1. The answer must keep the path's id and count
  // the version up from 1 to 2.
  bj::value updated = data(call("PUT", "/api/models/" + id, R"({
      "modelId":"other","modelName":["温控器",""],"modelType":"peripheral","version":1,
      "status":"active","contentJson":{"DeviceModeInfo":{"Description":{"DEV_NAME":"温控器"}}}})"));
  EXPECT_EQ(updated.at("modelId"), bj::value(id));
  EXPECT_EQ(updated.at("version"), 2);
  // Still one record after the second write: the update does not pile up published XML.
  EXPECT_EQ(pb.records("published_xmls").size(), 1u);
  EXPECT_EQ(pb.records("device_nodes_blocks").size(), 0u);

  EXPECT_EQ(data(call("PATCH", "/api/models/" + id + "/status", R"({"status":"disabled"})")),
            bj::value(bj::object{{"updated", true}}));
  EXPECT_EQ(data(call("GET", "/api/models/" + id)).at("status"), "disabled");

  EXPECT_EQ(data(call("DELETE", "/api/models/" + id)), bj::value(nullptr));
  // Deleting the model must take its dependent records along, or they would stay behind without an
  // owner.
  EXPECT_TRUE(pb.records("device_models").empty());
  EXPECT_TRUE(pb.records("device_model_descriptions").empty());
  EXPECT_TRUE(pb.records("published_xmls").empty());

  const std::string notFound =
      "{\"success\":false,\"code\":\"MODEL_NOT_FOUND\",\"message\":\"模型不存在\"}\n";
  Reply missing = call("GET", "/api/models/" + id);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, notFound);
  EXPECT_EQ(call("PATCH", "/api/models/" + id + "/status", R"({"status":"x"})").body, notFound);
  // Unlike GET and PATCH, deleting an unknown model answers the route's general failure with 500,
  // not 404.
  Reply deleteMissing = call("DELETE", "/api/models/" + id);
  EXPECT_EQ(deleteMissing.status, 500);
  EXPECT_EQ(deleteMissing.body,
            "{\"success\":false,\"code\":\"MODEL_DELETE_FAILED\",\"message\":\"删除模型失败\"}\n");
}

// An update that cannot be stored answers the route's store failure and leaves the model, its
// content included, as it was; only an unknown model answers 404.
TEST_F(RelationalModelAPITest, AFailedUpdateKeepsTheModel) {
  bj::value created = data(call("POST", "/api/models", R"({
      "modelName":["面板",""],"modelType":"host","version":1,"status":"active",
      "contentJson":{"DeviceModeInfo":{"Description":{"DEV_NAME":"面板"}}}})"));
  const std::string id(created.at("modelId").as_string());
  const std::string update = R"({"modelName":["新",""],"modelType":"host","version":1,
      "status":"active","contentJson":{"DeviceModeInfo":{"Description":{"DEV_NAME":"新"}}}})";
  const std::string updateFailed =
      "{\"success\":false,\"code\":\"MODEL_UPDATE_FAILED\",\"message\":\"更新模型失败\"}\n";

  // Fails a single batch request, so the first PUT is refused while the last one, with the same
  // body, goes through.
  pb.answerNext(1, 500, "", "/api/batch");
  Reply refused = call("PUT", "/api/models/" + id, update);
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, updateFailed);
  // A body without `contentJson` is refused as a store failure too, not as a bad request.
  Reply noContent =
      call("PUT", "/api/models/" + id, R"({"modelName":["新",""],"modelType":"host"})");
  EXPECT_EQ(noContent.status, 500);
  EXPECT_EQ(noContent.body, updateFailed);
  // Equality with the creation answer covers the version as well, which is why the successful
  // update below yields 2, not 3 or 4.
  EXPECT_EQ(data(call("GET", "/api/models/" + id)), created);
  EXPECT_EQ(call("GET", "/api/models/" + id + "/export").status, 200);

  // The unknown id has 15 characters like a real one, so its length alone does not give it away.
  EXPECT_EQ(call("PUT", "/api/models/nosuchmodel0000", update).status, 404);
  EXPECT_EQ(data(call("PUT", "/api/models/" + id, update)).at("version"), 2);
}

TEST_F(RelationalModelAPITest, ListFailureAndConditionModelsWithContent) {
  for (const char* name : {"白天", "夜间"}) {
    // The result is dropped; `data` is called for its status check.
    data(call("POST", "/api/models",
              std::string(R"({"modelName":[")") + name +
                  R"(",""],"modelType":"condition","version":1,"status":"active",)"
                  R"("contentJson":{"ConfigConcitons":{"Item":{"name":")" +
                  name + R"("}}}})"));
  }
  // The compile's lookup: condition models, first page of 200, each with its content.
  bj::value listed = data(call("GET", "/api/models?type=condition&page=1&pageSize=200"));
  // Fatal, because the next check indexes the second item.
  ASSERT_EQ(listed.at("total"), 2);
  EXPECT_EQ(listed.at("items").at(1).at("contentJson").at("ConfigConcitons").at("Item").at("name"),
            "夜间");
  EXPECT_EQ(pb.records("condition_items").size(), 2u);

  // The models themselves are still there, but a failed listing of this one collection must fail
  // the whole answer rather than give a partial list.
  pb.failList("base_classes", 500);
  Reply failed = call("GET", "/api/models");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(
      failed.body,
      "{\"success\":false,\"code\":\"MODEL_LIST_FAILED\",\"message\":\"获取模型列表失败\"}\n");
}

}  // namespace
