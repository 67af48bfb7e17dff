// A server killed (SIGKILL) while PocketBase holds one of its writes: whether PocketBase then
// applies the write or drops it, the restarted server shows consistent stores: the current
// version has its history entry, no image is left without its version, no version twice;
// every term has its raise, no model is stored without its name's term, a model reads whole.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <set>
#include <thread>

#include "internal/platform/http_client.h"
#include "internal/platform/json.h"
#include "internal/repository/pocketbase/client.h"
#include "service/model_fixture.h"
#include "support/child_process.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

struct Reply {
  long status = 0;
  bj::value json;
};

Reply call(int port, const std::string& method, const std::string& target,
           const std::string& body = "") {
  static const platform::httpclient::Client client(std::chrono::seconds(60));
  platform::httpclient::Request req;
  req.method = method;
  req.url = "http://127.0.0.1:" + std::to_string(port) + target;
  req.body = body;
  req.headers = {{"Content-Type", "application/json"}};
  auto r = client.send(platform::Context(), req, 1 << 24);
  if (!r) return {};
  boost::system::error_code ec;
  bj::value v = bj::parse(r->body, ec);
  return {r->status, ec ? bj::value() : v};
}

class KilledServer : public ::testing::Test {
 protected:
  void SetUp() override { pb.setSuperuser("root@example.com", "pw"); }

  // Starts a server process on the stand-in and waits until it answers.
  std::unique_ptr<support::ChildProcess> start(const std::string& modelStorage = "serialized") {
    port = support::freeLoopbackPort();
    auto server = std::make_unique<support::ChildProcess>(
        SERVER_BINARY, std::vector<std::string>{},
        std::map<std::string, std::string>{{"APP_ENV", "staging"},
                                           {"PORT", std::to_string(port)},
                                           {"PB_URL", pb.url()},
                                           {"PB_ADMIN_EMAIL", "root@example.com"},
                                           {"PB_ADMIN_PASSWORD", "pw"},
                                           {"SESSION_SECRET", "secret"},
                                           {"MODEL_STORAGE_MODE", modelStorage}},
        "/tmp");
    for (int tries = 0; tries < 600; ++tries) {
      if (call(port, "GET", "/api/health").status == 200) return server;
      usleep(100000);
    }
    ADD_FAILURE() << server->output();
    return server;
  }

  // The room as the restarted server shows it, checked against what PocketBase holds.
  void expectConsistent(std::int64_t wantVersion) {
    auto config = call(port, "GET", kRoom);
    ASSERT_EQ(config.status, 200);
    EXPECT_EQ(config.json.at("data").at("version"), wantVersion);
    auto versions = call(port, "GET", std::string(kRoom) + "/versions");
    ASSERT_EQ(versions.status, 200);
    ASSERT_FALSE(versions.json.at("data").as_array().empty());
    EXPECT_EQ(versions.json.at("data").at(0).at("versionNo"), wantVersion);
    std::set<std::int64_t> numbers;
    for (const auto& v : pb.records("config_versions"))
      EXPECT_TRUE(numbers.insert(v.at("version_no").as_int64()).second);
    for (const auto& b : pb.records("config_binaries"))
      EXPECT_TRUE(numbers.contains(b.at("version_no").as_int64())) << "an image without version";
  }

  static constexpr const char* kRoom = "/api/hotels/3/room-types/4/config";
  support::PocketBaseStandIn pb;
  int port = 0;
};

TEST_F(KilledServer, MidPublishOrRollbackTheRoomStaysConsistent) {
  const std::string context = R"("context":{"hotelCode":1,"hotelName":"h","roomTypeName":"r"})";
  struct Case {
    const char* name;
    bool rollback;
    bool applied;  // PocketBase applies the held batch after the kill
  } cases[] = {
      {"publish, applied", false, true},
      {"publish, dropped", false, false},
      {"rollback, applied", true, true},
      {"rollback, dropped", true, false},
  };
  auto server = start();
  // Version 2 to roll back to.
  auto first = call(port, "POST", std::string(kRoom) + "/publish",
                    R"({"configData":{"version":1,"devices":[],"events":[]},)" + context + "}");
  ASSERT_EQ(first.status, 200);
  std::int64_t version = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pb.holdNext("/api/batch");
    std::thread request([&] {
      if (c.rollback)
        call(port, "POST", std::string(kRoom) + "/rollback", R"({"versionNo":2})");
      else
        call(port, "POST", std::string(kRoom) + "/publish",
             R"({"configData":{"version":)" + std::to_string(version) +
                 R"(,"devices":[],"events":[]},)" + context + "}");
    });
    ASSERT_TRUE(pb.waitHeld(std::chrono::seconds(60)));
    server->signal(SIGKILL);
    server->waitForExit();
    request.join();
    pb.releaseHeld(c.applied);
    // The killed server's lock would keep the room for its 30 seconds.
    for (const auto& lock : pb.records("publish_locks"))
      pocketbase::Client(pb.url(), pb.superuserToken())
          .Do(platform::Context(), "DELETE",
              "/api/collections/publish_locks/records/" + std::string(lock.at("id").as_string()));
    server = start();
    if (c.applied) ++version;
    expectConsistent(version);
  }
}

// A server killed while PocketBase holds a term create, or the model create of an import
// publish: after the restart every term has its domain's raise (the sync version counts the
// terms), and the model is there or not, never without its name's term.
TEST_F(KilledServer, MidTermCreateOrImportPublishNothingIsHalfStored) {
  const std::string import =
      platform::json::toText(bj::object{{"xml", testutil::kHostModelXML}, {"modelName", "新主机"}})
          .value();
  struct Case {
    const char* name;
    const char* held;  // the request PocketBase holds while the server is killed
    const char* target;
    std::string body;
    bool applied;
  } cases[] = {
      {"term create, applied", "/api/batch", "/api/i18n/terms",
       R"({"zhCn":"开关","domain":"model"})", true},
      {"term create, dropped", "/api/batch", "/api/i18n/terms",
       R"({"zhCn":"开关","domain":"model"})", false},
      {"import publish, dropped", "/api/collections/models/records", "/api/models/import/publish",
       import, false},
      {"import publish, applied", "/api/collections/models/records", "/api/models/import/publish",
       import, true},
  };
  auto server = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t models = pb.records("models").size();
    pb.holdNext(c.held, "POST");
    std::thread request([&] { call(port, "POST", c.target, c.body); });
    ASSERT_TRUE(pb.waitHeld(std::chrono::seconds(60)));
    server->signal(SIGKILL);
    server->waitForExit();
    request.join();
    pb.releaseHeld(c.applied);
    server = start();
    auto state = call(port, "GET", "/api/i18n/sync-state?domain=model");
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(state.json.at("data").at("version").as_int64(),
              static_cast<std::int64_t>(pb.records("i18n_terms").size()));
    const bool modelStored = c.applied && std::string_view(c.held).ends_with("models/records");
    ASSERT_EQ(pb.records("models").size(), models + (modelStored ? 1 : 0));
    for (const auto& m : pb.records("models")) {
      const std::string anchor(m.at("model_name").at(1).as_string());
      bool named = false;
      for (const auto& t : pb.records("i18n_terms"))
        named = named || t.at("anchor").as_string() == anchor;
      EXPECT_TRUE(named) << "a model without its name's term";
    }
  }
}

// A server on relational model storage killed while PocketBase holds the batch of a model's
// create or update: after the restart the model reads whole, as sent if the batch was applied
// and as before if not, and every stored content archive is the one its model points at.
TEST_F(KilledServer, MidRelationalModelWriteTheModelReadsWholeOrAsBefore) {
  auto model = [](const char* name, const char* loop) {
    return std::string(R"({"modelName":[")") + name +
           R"(",""],"modelType":"peripheral","version":1,"status":"active",)"
           R"("contentJson":{"DeviceModeInfo":{"Description":{"DEV_NAME":")" +
           name +
           R"("},"DeviceObjectNodes":{"DeviceClass":{"class":"Thermostat",)"
           R"("Node":{"LoopAddr":")" +
           loop + R"("}}}}}})";
  };
  auto server = start("relational");
  auto first = call(port, "POST", "/api/models", model("温控面板", "1"));
  ASSERT_EQ(first.status, 200);
  const std::string id(first.json.at("data").at("modelId").as_string());
  bj::value current = first.json.at("data").at("contentJson");
  struct Case {
    const char* name;
    bool update;
    bool applied;  // PocketBase applies the held batch after the kill
  } cases[] = {
      {"create, dropped", false, false},
      {"create, applied", false, true},
      {"update, dropped", true, false},
      {"update, applied", true, true},
  };
  int loop = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t models = pb.records("device_models").size();
    const std::string body = model(c.update ? "温控器" : "新面板", std::to_string(loop++).c_str());
    pb.holdNext("/api/batch", "POST");
    std::thread request([&] {
      call(port, c.update ? "PUT" : "POST", c.update ? "/api/models/" + id : "/api/models", body);
    });
    ASSERT_TRUE(pb.waitHeld(std::chrono::seconds(60)));
    server->signal(SIGKILL);
    server->waitForExit();
    request.join();
    pb.releaseHeld(c.applied);
    server = start("relational");

    const bj::value sent = platform::json::parse(body).value().at("contentJson");
    if (c.update) {
      auto read = call(port, "GET", "/api/models/" + id);
      ASSERT_EQ(read.status, 200);
      if (c.applied) current = sent;
      EXPECT_EQ(read.json.at("data").at("contentJson"), current);
    } else {
      EXPECT_EQ(pb.records("device_models").size(), models + (c.applied ? 1 : 0));
    }
    for (const auto& m : pb.records("device_models")) {
      auto read = call(port, "GET", "/api/models/" + std::string(m.at("id").as_string()));
      ASSERT_EQ(read.status, 200);
      EXPECT_FALSE(read.json.at("data").at("contentJson").as_object().empty());
    }
    std::set<std::string> pointed;
    for (const auto& m : pb.records("device_models"))
      pointed.insert(std::string(m.at("archive_id").as_string()));
    for (const auto& a : pb.records("published_xmls"))
      EXPECT_TRUE(pointed.contains(std::string(a.at("id").as_string()))) << "an orphan archive";
  }
}

}  // namespace
