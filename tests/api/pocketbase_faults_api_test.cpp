// Every step of a multi-record write through the running server (staging, PocketBase stand-in)
// with each fault of PocketBase: one request answered 500 (inside a batch too), the connection
// dropped before the request is applied, or after. Whatever the answer, the stores must hold
// all of the change (and answer 200) or none of it (and answer the route's failure): the
// current configuration version has its history entry, no image is left without its version,
// nothing is stored twice, no publish lock is left behind.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/platform/json.h"
#include "internal/repository/pocketbase/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "service/model_fixture.h"
#include "support/pocketbase_stand_in.h"
#include "support/staging_config.h"

namespace {

namespace bj = platform::json::bj;
using Drop = support::PocketBaseStandIn::Drop;

const std::string kRoom = "/api/hotels/3/room-types/4/config";
const std::string kRecords = "/api/collections/";
const char* kContext = R"("context":{"hotelCode":1,"hotelName":"h","roomTypeName":"r"})";

std::string publishBody(std::int64_t version) {
  return R"({"configData":{"version":)" + std::to_string(version) +
         R"(,"devices":[],"events":[]},)" + kContext + "}";
}

// A PocketBase stand-in with a server in front of it, fresh for every case.
struct World {
  World() {
    cfg = support::stagingOn(pb, "secret");
    server = std::make_unique<server::Server>(router::New(cfg, pocketbase::Repository(cfg)));
    EXPECT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }
  apitest::Reply call(const std::string& method, const std::string& target,
                      const std::string& body = "") {
    return apitest::send(server->port(), method, target, body);
  }
  // What the stores hold, without the server's timestamps: one text per collection.
  std::map<std::string, std::string> state() const {
    std::map<std::string, std::string> out;
    for (const char* c : {"hotel_configs", "config_versions", "config_binaries",
                          "config_templates_lib", "i18n_terms", "i18n_sync_state", "models"}) {
      bj::array records;
      for (auto r : pb.records(c)) {
        r.erase("created");
        r.erase("updated");
        records.push_back(std::move(r));
      }
      out[c] = platform::json::toText(records).value_or("");
    }
    return out;
  }

  support::PocketBaseStandIn pb;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

// The invariants every outcome keeps.
void expectConsistent(World& w) {
  EXPECT_TRUE(w.pb.records("publish_locks").empty()) << "a publish lock is left behind";
  std::set<std::int64_t> versions;
  for (const auto& v : w.pb.records("config_versions"))
    EXPECT_TRUE(versions.insert(v.at("version_no").as_int64()).second) << "a version twice";
  for (const auto& b : w.pb.records("config_binaries"))
    EXPECT_TRUE(versions.contains(b.at("version_no").as_int64())) << "an image without version";
  auto config = w.call("GET", kRoom);
  auto history = w.call("GET", kRoom + "/versions");
  ASSERT_EQ(config.status, 200);
  ASSERT_EQ(history.status, 200);
  const auto current = platform::json::parse(config.body)->at("data").at("version").as_int64();
  const auto historyJson = platform::json::parse(history.body).value();
  const auto& entries = historyJson.at("data").as_array();
  if (!entries.empty() || current != 1) {
    EXPECT_EQ(entries.empty() ? 0 : entries.at(0).at("versionNo").as_int64(), current)
        << "the current version is not the newest history entry";
  }
  std::set<std::string> texts;
  for (const auto& t : w.pb.records("i18n_terms"))
    EXPECT_TRUE(texts.insert(std::string(t.at("zh_cn").as_string())).second) << "a term twice";
}

struct Step {
  const char* name;
  std::function<void(World&)> prepare;
  std::function<apitest::Reply(World&)> run;
  // Whether the step's whole change is stored (called after a 200).
  std::function<bool(World&)> stored;
};

std::int64_t syncVersion(World& w) {
  auto states = w.pb.records("i18n_sync_state");
  return states.empty() ? 0 : states.at(0).at("version").as_int64();
}

const Step kPublish{"publish", [](World&) {},
                    [](World& w) { return w.call("POST", kRoom + "/publish", publishBody(1)); },
                    [](World& w) {
                      return w.pb.records("config_versions").size() == 1 &&
                             w.pb.records("hotel_configs").at(0).at("version") == 2 &&
                             w.pb.records("config_binaries").size() == 1;
                    }};

const Step kRollback{
    "rollback",
    [](World& w) {
      ASSERT_EQ(w.call("POST", kRoom + "/publish", publishBody(1)).status, 200);
      ASSERT_EQ(w.call("POST", kRoom + "/publish", publishBody(2)).status, 200);
    },
    [](World& w) { return w.call("POST", kRoom + "/rollback", R"({"versionNo":2})"); },
    [](World& w) {
      return w.pb.records("config_versions").size() == 3 &&
             w.pb.records("hotel_configs").at(0).at("version") == 4;
    }};

const std::string kTemplates = kRoom + "/templates";
const Step kTemplateCreate{
    "template save, first", [](World&) {},
    [](World& w) { return w.call("POST", kTemplates, R"({"customSceneTemplates":[{"a":1}]})"); },
    [](World& w) { return w.pb.records("config_templates_lib").size() == 1; }};
const Step kTemplateChange{
    "template save, change",
    [](World& w) {
      ASSERT_EQ(w.call("POST", kTemplates, R"({"customSceneTemplates":[{"a":1}]})").status, 200);
    },
    [](World& w) { return w.call("POST", kTemplates, R"({"customSceneTemplates":[{"b":2}]})"); },
    [](World& w) {
      auto all = w.pb.records("config_templates_lib");
      return all.size() == 1 &&
             all.at(0).at("custom_scene_templates").at(0).as_object().contains("b");
    }};

const Step kTermCreate{
    "term create",
    [](World& w) {
      w.pb.seed("i18n_sync_state", {{"domain", "model"}, {"version", 3}});
    },
    [](World& w) {
      return w.call("POST", "/api/i18n/terms", R"({"zhCn":"开关","domain":"model"})");
    },
    [](World& w) { return w.pb.records("i18n_terms").size() == 1 && syncVersion(w) == 4; }};

const Step kImportPublish{
    "import publish",
    [](World& w) {
      w.pb.seed("i18n_sync_state", {{"domain", "model"}, {"version", 3}});
    },
    [](World& w) {
      return w.call("POST", "/api/models/import/publish",
                    platform::json::toText(
                        bj::object{{"xml", testutil::kHostModelXML}, {"modelName", "新主机"}})
                        .value());
    },
    [](World& w) {
      auto models = w.pb.records("models");
      auto terms = w.pb.records("i18n_terms");
      if (models.size() != 1 || terms.size() != 1) return false;
      // The model names its term's anchor.
      return platform::json::toText(models.at(0).at("model_name"))
                 .value()
                 .find(std::string(terms.at(0).at("anchor").as_string())) != std::string::npos;
    }};

enum class Fault { Status500, DropBefore, DropAfter };

struct Case {
  const Step* step;
  Fault fault;
  std::string path;  // prefix of the request that fails, inside a batch too for a 500
  std::string method;
  bool ok;  // whether the step answers 200 in spite of the fault
};

const char* faultName(Fault f) {
  return f == Fault::Status500 ? "500" : f == Fault::DropBefore ? "drop before" : "drop after";
}

TEST(PocketBaseFaultsAPITest, EveryStepIsAllOrNothingUnderEveryFault) {
  const std::string locks = kRecords + "publish_locks/records";
  const std::string configs = kRecords + "hotel_configs/records";
  const std::string versions = kRecords + "config_versions/records";
  const std::string binaries = kRecords + "config_binaries/records";
  const std::string library = kRecords + "config_templates_lib/records";
  const std::string terms = kRecords + "i18n_terms/records";
  const std::string states = kRecords + "i18n_sync_state/records";
  const std::string models = kRecords + "models/records";
  const std::vector<Case> cases = {
      // The lock: a lost create is read back (its id is ours); a failed release is retried.
      {&kPublish, Fault::Status500, locks, "POST", false},
      {&kPublish, Fault::DropBefore, locks, "POST", false},
      {&kPublish, Fault::DropAfter, locks, "POST", true},
      {&kPublish, Fault::Status500, locks + "/", "DELETE", true},
      {&kPublish, Fault::DropBefore, locks + "/", "DELETE", true},
      {&kPublish, Fault::DropAfter, locks + "/", "DELETE", true},
      // Image, configuration and history entry: one batch.
      {&kPublish, Fault::Status500, binaries, "POST", false},
      {&kPublish, Fault::Status500, configs, "POST", false},
      {&kPublish, Fault::Status500, versions, "POST", false},
      {&kPublish, Fault::Status500, "/api/batch", "POST", false},
      {&kPublish, Fault::DropBefore, "/api/batch", "POST", false},
      {&kPublish, Fault::DropAfter, "/api/batch", "POST", true},
      {&kRollback, Fault::Status500, configs + "/", "PATCH", false},
      {&kRollback, Fault::Status500, versions, "POST", false},
      {&kRollback, Fault::DropBefore, "/api/batch", "POST", false},
      {&kRollback, Fault::DropAfter, "/api/batch", "POST", true},
      {&kRollback, Fault::DropAfter, locks, "POST", true},
      {&kTemplateCreate, Fault::Status500, library, "POST", false},
      {&kTemplateCreate, Fault::DropBefore, library, "POST", false},
      {&kTemplateCreate, Fault::DropAfter, library, "POST", true},
      // A lost change is sent once more: it sets the same values.
      {&kTemplateChange, Fault::Status500, library + "/", "PATCH", false},
      {&kTemplateChange, Fault::DropBefore, library + "/", "PATCH", true},
      {&kTemplateChange, Fault::DropAfter, library + "/", "PATCH", true},
      // The term and its domain's raise: one batch.
      {&kTermCreate, Fault::Status500, terms, "POST", false},
      {&kTermCreate, Fault::Status500, states + "/", "PATCH", false},
      {&kTermCreate, Fault::DropBefore, "/api/batch", "POST", false},
      {&kTermCreate, Fault::DropAfter, "/api/batch", "POST", true},
      // The name's term, then the model.
      {&kImportPublish, Fault::Status500, terms, "POST", false},
      {&kImportPublish, Fault::Status500, states + "/", "PATCH", false},
      {&kImportPublish, Fault::DropBefore, "/api/batch", "POST", false},
      {&kImportPublish, Fault::DropAfter, "/api/batch", "POST", true},
      {&kImportPublish, Fault::Status500, models, "POST", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step->name) + ", " + faultName(c.fault) + " on " + c.method + " " +
                 c.path);
    World w;
    c.step->prepare(w);
    const auto before = w.state();
    if (c.fault == Fault::Status500)
      w.pb.answerNext(1, 500, "", c.path, c.method);
    else
      w.pb.dropNext(1, c.fault == Fault::DropBefore ? Drop::BeforeApplying : Drop::AfterApplying,
                    c.path, c.method);
    auto r = c.step->run(w);
    EXPECT_EQ(r.status == 200, c.ok) << r.body;
    if (r.status == 200) {
      EXPECT_TRUE(c.step->stored(w)) << "answered 200 without storing everything";
    } else {
      EXPECT_EQ(r.status, 500) << r.body;
      if (c.step != &kImportPublish) {
        EXPECT_EQ(w.state(), before) << "a failure left part of its change";
      } else {
        // The name's term may stay (it is reused by the next import); a model never does.
        EXPECT_TRUE(w.pb.records("models").empty()) << "a model was stored";
      }
    }
    expectConsistent(w);
    // After the fault the same step goes through whole.
    if (r.status != 200) {
      auto again = c.step->run(w);
      EXPECT_EQ(again.status, 200) << again.body;
      EXPECT_TRUE(c.step->stored(w));
      expectConsistent(w);
    }
  }
}

}  // namespace
