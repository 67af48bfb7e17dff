// The host configuration, term and model stores of the PocketBase bundle through the running
// server in staging (automatic superuser login), against the PocketBase stand-in: the road of
// a publish with its lock, version check, binary, configuration and snapshot; rollback and
// clearing; the term endpoints with their domain versions; a model import end to end.

#include <gtest/gtest.h>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/platform/clock.h"
#include "internal/platform/crypto.h"
#include "internal/platform/json.h"
#include "internal/repository/pocketbase/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "service/model_fixture.h"
#include "service/room_fixtures.h"
#include "support/pocketbase_stand_in.h"
#include "support/staging_config.h"

namespace {

namespace bj = platform::json::bj;
using apitest::Reply;

constexpr const char* kLoginPath = "/api/collections/_superusers/auth-with-password";
const char* kContext =
    R"({"author":"张三","hotelName":"海景/酒店","hotelCode":1001,"roomTypeName":"大床房"})";

std::string text(const bj::value& v) {
  return platform::json::toText(v).value();
}

std::string publishBody(const domain::PersistPayload& payload, const std::string& rest = "") {
  return R"({"configData":)" + text(toJson(payload)) + rest + "}";
}

class PocketBaseStoresAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = support::stagingOn(pb, "secret");
    server = std::make_unique<server::Server>(router::New(cfg, pocketbase::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  Reply call(const std::string& method, const std::string& target, const std::string& body = "") {
    return apitest::send(server->port(), method, target, body);
  }
  bj::value data(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = platform::json::parse(r.body);
    if (!v || !v->is_object() || !v->as_object().contains("data")) {
      ADD_FAILURE() << "no data in " << r.body;
      return nullptr;
    }
    return v->as_object()["data"];
  }
  // "METHOD path" of each request PocketBase got since the last call, without the login.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : pb.requests()) {
      if (r.path == kLoginPath) continue;
      EXPECT_TRUE(pb.acceptsToken(r.authorization)) << r.target();
      out.push_back(r.method + " " + r.path);
    }
    pb.clearRequests();
    return out;
  }
  std::string idOf(const char* collection, std::size_t i) {
    return std::string(pb.records(collection).at(i).at("id").as_string());
  }

  support::PocketBaseStandIn pb;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
  const std::string room = "/api/hotels/1001/room-types/2/config";
};

TEST_F(PocketBaseStoresAPITest, PublishRoadRollbackAndClear) {
  auto models = platform::json::parse(testrooms::kModels).value();
  for (const auto& m : models.as_array())
    pb.seed("models", {{"model_name", m.at("modelName")},
                       {"model_type", m.at("modelType")},
                       {"content_json", m.at("contentJson")}});

  EXPECT_EQ(data(call("GET", room)).at("version"), 1);
  pb.clearRequests();

  // A publish with a context: lock, version, compile against the condition model, binary,
  // configuration, snapshot, release.
  auto published = data(
      call("POST", room + "/publish",
           publishBody(testrooms::sceneRoom(1, "标准客房条件", "睡眠模式"),
                       R"(,"remark":"首发","author":"张三","context":)" + std::string(kContext))));
  EXPECT_EQ(published.at("version"), 2);
  const std::string md5(published.at("binMd5").as_string());
  ASSERT_EQ(md5.size(), 32u);
  auto batch = pb.requests();
  auto road = sent();
  ASSERT_EQ(road.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(road.begin(), road.begin() + 7),
            (std::vector<std::string>{
                "GET /api/collections/publish_locks/records",
                "POST /api/collections/publish_locks/records",
                "GET /api/collections/hotel_configs/records", "GET /api/collections/models/records",
                "GET /api/collections/hotel_configs/records", "POST /api/batch",
                "GET /api/collections/publish_locks/records"}));
  EXPECT_EQ(road[7].rfind("DELETE /api/collections/publish_locks/records/", 0), 0u);
  // Binary, configuration and snapshot in one transaction.
  std::vector<std::string> written;
  for (const auto& r : batch)
    if (const bj::value json = r.json(); r.path == "/api/batch")
      for (const auto& w : json.at("requests").as_array())
        written.push_back(std::string(w.at("method").as_string()) + " " +
                          std::string(w.at("url").as_string()));
  EXPECT_EQ(written, (std::vector<std::string>{"POST /api/collections/config_binaries/records",
                                               "POST /api/collections/hotel_configs/records",
                                               "POST /api/collections/config_versions/records"}));
  EXPECT_TRUE(pb.records("publish_locks").empty());

  auto binaries = pb.records("config_binaries");
  ASSERT_EQ(binaries.size(), 1u);
  EXPECT_EQ(binaries[0].at("md5"), bj::value(md5));
  EXPECT_EQ(binaries[0].at("version_no"), 2);
  auto image = platform::crypto::base64Decode(binaries[0].at("binary_file").as_string());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(platform::crypto::md5Hex(*image), md5);
  const std::string name(binaries[0].at("config_name").as_string());
  EXPECT_TRUE(name.starts_with("2_Config-1001-海景_酒店-大床房-")) << name;

  // A stale base version and a live lock of someone else are both turned away.
  auto stale = call("POST", room + "/publish", publishBody(testrooms::sceneRoom(1, "", "")));
  EXPECT_EQ(stale.status, 409);
  EXPECT_NE(stale.body.find("VERSION_CONFLICT"), std::string::npos);
  EXPECT_TRUE(pb.records("publish_locks").empty());
  pb.seed("publish_locks",
          {{"hotel_id", 1001},
           {"room_type_id", 2},
           {"locked_by", "李四"},
           {"expires_at",
            platform::formatRFC3339(platform::Time::now().add(std::chrono::seconds(20)))}});
  auto locked = call("POST", room + "/publish",
                     publishBody(testrooms::sceneRoom(2, "", ""), R"(,"author":"张三")"));
  EXPECT_EQ(locked.status, 409);
  EXPECT_NE(locked.body.find("李四"), std::string::npos) << locked.body;
  ASSERT_EQ(pb.records("publish_locks").size(), 1u);
  pocketbase::Client admin(pb.url(), pb.superuserToken());
  ASSERT_TRUE(admin.Do(platform::Context(), "DELETE",
                       pocketbase::recordPath("publish_locks", idOf("publish_locks", 0))));

  // A publish without a context stores no binary; a rollback publishes snapshot 2 again.
  auto plain = data(call("POST", room + "/publish", publishBody(testrooms::sceneRoom(2, "", ""))));
  EXPECT_EQ(plain.at("version"), 3);
  EXPECT_EQ(plain.at("binMd5"), "");
  auto back = data(call("POST", room + "/rollback", R"({"versionNo":2,"author":"李四"})"));
  EXPECT_EQ(back.at("version"), 4);
  EXPECT_EQ(back.at("devices").at(0).at("conditionModel"), "标准客房条件");
  EXPECT_EQ(pb.records("config_binaries").size(), 1u);
  EXPECT_EQ(pb.records("hotel_configs").size(), 1u);
  EXPECT_EQ(call("POST", room + "/rollback", R"({"versionNo":9})").status, 500);

  auto versions = data(call("GET", room + "/versions")).as_array();
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0].at("versionNo"), 4);
  EXPECT_EQ(versions[0].at("remark"), "回滚自 v2");
  EXPECT_EQ(versions[0].at("author"), "李四");
  EXPECT_EQ(versions[0].at("binMd5"), bj::value(md5));
  EXPECT_EQ(versions[0].at("configName"), bj::value(name));
  EXPECT_EQ(versions[1].at("versionNo"), 3);
  EXPECT_EQ(versions[1].at("author"), "admin");
  EXPECT_EQ(versions[2].at("versionNo"), 2);
  EXPECT_EQ(versions[2].at("author"), "张三");
  EXPECT_EQ(versions[2].at("configJson").at("version"), 2);
  EXPECT_EQ(data(call("GET", room)).at("version"), 4);

  const std::string library =
      R"({"customSceneTemplates":[{"b":1,"a":[true]}],"customActionGroups":[]})";
  EXPECT_EQ(text(data(call("POST", room + "/templates", library))),
            R"({"customSceneTemplates":[{"a":[true],"b":1}],"customActionGroups":[]})");
  EXPECT_EQ(text(data(call("GET", room + "/templates"))),
            R"({"customSceneTemplates":[{"a":[true],"b":1}],"customActionGroups":[]})");

  // Clearing leaves the room's publish lock alone.
  pb.seed("publish_locks", {{"hotel_id", 1001}, {"room_type_id", 2}, {"locked_by", "王五"}});
  EXPECT_EQ(call("DELETE", room).status, 200);
  EXPECT_EQ(data(call("GET", room)).at("version"), 1);
  EXPECT_EQ(text(data(call("GET", room + "/versions"))), "[]");
  EXPECT_EQ(text(data(call("GET", room + "/templates"))),
            R"({"customSceneTemplates":null,"customActionGroups":null})");
  EXPECT_TRUE(pb.records("config_binaries").empty());
  EXPECT_EQ(pb.records("publish_locks").size(), 1u);
}

// Other publishes take and release the room's lock between each read and create of this one:
// every create is refused by the unique index while no lock record is left to read. The room is
// busy, so the publish answers 409 as locked, not 500, and nothing is stored.
TEST_F(PocketBaseStoresAPITest, ALockTakenByOthersInEveryRoundAnswersLocked) {
  const std::string taken =
      R"({"data":{"hotel_id":{"code":"validation_not_unique","message":"Value must be unique."},)"
      R"("room_type_id":{"code":"validation_not_unique","message":"Value must be unique."}},)"
      R"("message":"Failed to create record.","status":400})";
  pb.answerNext(1000, 400, taken, "/api/collections/publish_locks/records", "POST");
  auto r = call("POST", room + "/publish", publishBody(testrooms::sceneRoom(1, "", "")));
  EXPECT_EQ(r.status, 409) << r.body;
  auto answer = platform::json::parse(r.body).value();
  EXPECT_EQ(answer.at("code"), "PUBLISH_LOCKED");
  EXPECT_TRUE(pb.records("hotel_configs").empty());
  EXPECT_TRUE(pb.records("config_versions").empty());
}

TEST_F(PocketBaseStoresAPITest, TermsWithDomainVersions) {
  auto created =
      data(call("POST", "/api/i18n/terms", R"({"zhCn":"开关","domain":"model","enUs":"Switch"})"));
  const std::string id(created.at("termId").as_string());
  EXPECT_TRUE(created.at("anchor").as_string().starts_with("i18n_"));
  EXPECT_EQ(data(call("GET", "/api/i18n/sync-state")).at("version"), 1);

  auto updated = data(call("PUT", "/api/i18n/terms/" + id,
                           R"({"zhCn":"开关","domain":"model","enUs":"Toggle","reviewed":true,)"
                           R"("anchor":")" +
                               std::string(created.at("anchor").as_string()) + "\"}"));
  EXPECT_EQ(updated.at("enUs"), "Toggle");
  EXPECT_EQ(updated.at("reviewed"), true);
  EXPECT_EQ(data(call("GET", "/api/i18n/sync-state?domain=model")).at("version"), 2);
  EXPECT_EQ(call("PUT", "/api/i18n/terms/nope", R"({"enUs":"x"})").status, 404);

  EXPECT_EQ(text(data(call("GET", "/api/i18n/terms?version=2"))),
            R"({"unchanged":true,"version":2})");
  auto full = data(call("GET", "/api/i18n/terms?version=0"));
  EXPECT_EQ(full.at("total"), 1);
  EXPECT_EQ(full.at("items").at(0).at("termId"), bj::value(id));
  EXPECT_EQ(data(call("GET", "/api/i18n/terms?keyword=toggle")).at("total"), 0);
  EXPECT_EQ(data(call("GET", "/api/i18n/terms?keyword=开")).at("total"), 1);

  auto matched =
      data(call("POST", "/api/i18n/match", R"({"values":[" 开关 ","无"],"domain":"model"})"));
  EXPECT_EQ(matched.as_object().size(), 1u);
  EXPECT_EQ(matched.at("开关").at("termId"), bj::value(id));
  EXPECT_EQ(data(call("GET", "/api/i18n/sync-state?domain=ui")).at("version"), 0);
}

// What the API accepts at its limits is stored by a PocketBase that enforces its field limits
// and read back unchanged: a term with 16 KiB texts (more than PocketBase's 5,000 characters
// for a text field without `max`), a system-log message of nearly 32 KiB, and a configuration
// whose publish body is just under the server's body limit and whose stored JSON is larger
// still (each "<" takes six bytes there).
TEST_F(PocketBaseStoresAPITest, LargestAcceptedValuesAreStoredAndReadBack) {
  std::string zh;
  while (zh.size() + 3 <= 16 * 1024) zh += "开";
  const std::string en(16 * 1024, 'a');
  auto term = data(call("POST", "/api/i18n/terms",
                        text(bj::object{{"zhCn", zh}, {"enUs", en}, {"domain", "model"}})));
  EXPECT_EQ(term.at("zhCn"), bj::value(zh));
  auto terms = data(call("GET", "/api/i18n/terms?version=0"));
  ASSERT_EQ(terms.at("total"), 1);
  EXPECT_EQ(terms.at("items").at(0).at("zhCn"), bj::value(zh));
  EXPECT_EQ(terms.at("items").at(0).at("enUs"), bj::value(en));

  // The entry's texts together: the object, the key and the message, 16 bytes each besides.
  const std::string message(32 * 1024 - 3 * 16 - 7, 'm');
  EXPECT_EQ(call("POST", "/api/system-logs", text(bj::object{{"message", message}})).status, 200);
  auto logs = data(call("GET", "/api/system-logs"));
  ASSERT_EQ(logs.at("total"), 1);
  EXPECT_EQ(logs.at("items").at(0).at("message"), bj::value(message));

  // A server whose body limit is 512 KiB (the test's own, to stay quick): a publish body just
  // under it whose name is mostly "<" is stored as about 2.4 MiB of JSON, five times the body.
  cfg.MaxBodyBytes = std::int64_t{512} << 10;
  server::Server::Options options;
  options.maxBodyBytes = static_cast<std::size_t>(cfg.MaxBodyBytes);
  server::Server limited(router::New(cfg, pocketbase::Repository(cfg)), options);
  ASSERT_TRUE(limited.listen("127.0.0.1:0"));
  limited.start();
  const std::string head = R"({"configData":{"version":1,"devices":[{"deviceId":"d1","name":")";
  const std::string tail = R"("}],"events":[]}})";
  std::string name(std::size_t{384} << 10, '<');
  name.append(options.maxBodyBytes - name.size() - head.size() - tail.size(), 'n');
  auto published = apitest::send(limited.port(), "POST", room + "/publish", head + name + tail);
  ASSERT_EQ(published.status, 200) << published.body.substr(0, 300);
  auto loaded = data(apitest::send(limited.port(), "GET", room));
  EXPECT_EQ(loaded.at("version"), 2);
  ASSERT_EQ(loaded.at("devices").as_array().size(), 1u);
  EXPECT_TRUE(loaded.at("devices").at(0).at("name") == bj::value(name));
}

TEST_F(PocketBaseStoresAPITest, ModelImportEndToEnd) {
  auto xmlBody = [](const std::string& xml) { return text(bj::object{{"xml", xml}}); };
  auto matched = data(call("POST", "/api/models/import/match", xmlBody(testutil::kHostModelXML)));
  EXPECT_EQ(matched.at("created"), 4);
  EXPECT_EQ(pb.records("i18n_terms").size(), 4u);
  EXPECT_EQ(pb.records("i18n_sync_state").at(0).at("version"), 4);
  const std::string anchored(matched.at("xml").as_string());

  bj::object publish{
      {"xml", anchored}, {"modelName", "客控主机"}, {"version", 3}, {"groupId", "mg1"}};
  auto model = data(call("POST", "/api/models/import/publish", text(publish)));
  const std::string id(model.at("modelId").as_string());
  EXPECT_EQ(model.at("groupId"), "mg1");
  EXPECT_EQ(model.at("version"), 3);
  auto stored = pb.record("models", id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->at("group_id"), "mg1");
  EXPECT_EQ(stored->at("model_type"), "host");

  auto listed = data(call("GET", "/api/models?type=host&keyword=客控"));
  EXPECT_EQ(listed.at("total"), 1);
  auto exported = call("GET", "/api/models/" + id + "/export");
  ASSERT_EQ(exported.status, 200);
  EXPECT_NE(exported.body.find("<DEV_NAME>[客控主机,"), std::string::npos) << exported.body;
  EXPECT_EQ(call("GET", "/api/models/unknown").status, 404);
}

}  // namespace
