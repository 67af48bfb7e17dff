// The development store through the running server when its files cannot be written: every
// change is answered with its route's failure and leaves memory and files as they were, reads
// go on; and creates that carry an identifier already held are refused.

#include <gtest/gtest.h>

#include <map>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/platform/json.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "mock/temp_dir.h"
#include "service/model_fixture.h"

namespace {

using apitest::Reply;
using testutil::readFile;
using testutil::writeFile;

namespace bj = platform::json::bj;

// Each file starts as an empty JSON list, so the ids and totals the tests expect count from
// nothing.
const char* kFiles[] = {"models.json", "terms.json", "aliases.json", "block-types.json",
                        "system-groups.json"};

// Runs a real server over a data directory of the test's own. The tests compare two views of the
// state around a refused change: what GET answers, and the files on disk.
class DurableStoreAPITest : public ::testing::Test {
 protected:
  // The files and cfg.DataDir have to be in place before the repository is built from cfg. Port 0
  // lets the system pick a free port, which `call` then asks the server for.
  void SetUp() override {
    for (const char* name : kFiles) writeFile(data() + "/" + name, "[]");
    cfg.DataDir = data();
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  std::string data() const { return dir / "data"; }

  Reply call(const std::string& method, const std::string& target, const std::string& body = "") {
    return apitest::send(server->port(), method, target, body);
  }

  // The files of the data directory with their contents.
  std::map<std::string, std::string> files() const {
    // Keyed by file name, so comparing two of these maps also shows a file that was added or
    // removed, not just changed contents.
    std::map<std::string, std::string> out;
    for (const auto& name : testutil::entries(data())) out[name] = readFile(data() + "/" + name);
    return out;
  }

  testutil::TempDir dir;
  config::Config cfg;
  // Declared last and so destroyed first, while the configuration and the directory still exist.
  std::unique_ptr<server::Server> server;
};

std::string xmlBody(const std::string& xml) {
  bj::object o;
  o["xml"] = xml;
  return *platform::json::toText(o);
}

// Gives an empty string when the body is not a JSON object with a text code, so a malformed answer
// fails the comparison with the expected code and the remaining cases still run.
std::string codeOf(const Reply& r) {
  auto v = platform::json::parse(r.body);
  if (!v || !v->is_object()) return "";
  const auto* code = v->as_object().if_contains("code");
  return code != nullptr && code->is_string() ? std::string(code->as_string()) : "";
}

TEST_F(DurableStoreAPITest, AFullDiskAnswersEachRouteFailureAndChangesNothing) {
  // These two creates succeed and set the state to preserve: one alias, which takes the first
  // number, and the model m1 that the PUT and DELETE below address.
  ASSERT_EQ(call("POST", "/api/alias-terms", R"({"name":"灯"})").status, 200);
  ASSERT_EQ(call("POST", "/api/models", R"({"modelType":"host"})").status, 200);
  const auto before = files();
  const std::string aliasesBefore = call("GET", "/api/alias-terms").body;
  {
    // Writes to the directory fail while this object lives; the enclosing braces end that before
    // the files are compared.
    testutil::BlockedDir full(data());
    struct Case {
      const char* method;
      std::string target;
      std::string body;
      long status;
      const char* code;
    } cases[] = {
        {"POST", "/api/models", R"({"modelType":"host"})", 500, "MODEL_CREATE_FAILED"},
        {"PUT", "/api/models/m1", R"({"modelType":"peripheral"})", 500, "MODEL_UPDATE_FAILED"},
        {"DELETE", "/api/models/m1", "", 500, "MODEL_DELETE_FAILED"},
        {"POST", "/api/alias-terms", R"({"name":"窗"})", 500, "ALIAS_CREATE_FAILED"},
        {"POST", "/api/i18n/terms", R"({"zhCn":"开关"})", 500, "TERM_CREATE_FAILED"},
        {"POST", "/api/block-types", R"({"code":3})", 500, "BLOCK_TYPE_CREATE_FAILED"},
        {"POST", "/api/block-types/import", R"([{"code":1},{"code":2}])", 500,
         "BLOCK_TYPE_IMPORT_FAILED"},
        {"POST", "/api/system-groups", R"({"name":"组"})", 500, "GROUP_CREATE_FAILED"},
        // A failure of the import match is its parse-error answer; the publish's store
        // failure is the server's.
        {"POST", "/api/models/import/match", xmlBody(testutil::kHostModelXML), 400,
         "MODEL_PARSE_FAILED"},
        {"POST", "/api/models/import/publish",
         *platform::json::toText(
             bj::object{{"xml", testutil::kHostModelXML}, {"modelName", "主机"}}),
         500, "MODEL_CREATE_FAILED"},
    };
    // The cases share one server and run in order. The DELETE of m1 follows a refused PUT of the
    // same model, so a change left behind in memory by one case could disturb a later one.
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + " " + c.target);
      auto r = call(c.method, c.target, c.body);
      EXPECT_EQ(r.status, c.status) << r.body;
      EXPECT_EQ(codeOf(r), c.code) << r.body;
    }
    // Reads go on, on the state before the refused changes.
    EXPECT_EQ(call("GET", "/api/alias-terms").body, aliasesBefore);
    // Still the one model from the start: a refused create or publish kept in memory would give 2,
    // a refused delete 0.
    auto models = call("GET", "/api/models");
    EXPECT_EQ(models.status, 200);
    EXPECT_NE(models.body.find(R"("total":1)"), std::string::npos) << models.body;
    // No term was ever stored, so a total of 1 would mean the refused create stayed in memory.
    auto terms = call("GET", "/api/i18n/terms");
    EXPECT_EQ(terms.status, 200);
    EXPECT_NE(terms.body.find(R"("total":0)"), std::string::npos) << terms.body;
  }
  EXPECT_EQ(files(), before);
  // Once the disk takes writes again, numbering goes on where the stored state stood.
  auto next = call("POST", "/api/alias-terms", R"({"name":"窗"})");
  // The first alias took number 1. The refused create of the same name must not use up 2, or this
  // one would become alias-3.
  EXPECT_NE(next.body.find(R"("id":"alias-2")"), std::string::npos) << next.body;
}

// Sends the same create twice for each kind of record that accepts an identifier from the client.
TEST_F(DurableStoreAPITest, ACreateCarryingAHeldIdIsRefused) {
  struct Case {
    std::string target;
    std::string body;
    const char* code;
    std::string list;
  } cases[] = {
      {"/api/models", R"({"modelId":"m1","modelType":"host"})", "MODEL_CREATE_FAILED",
       "/api/models"},
      {"/api/alias-terms", R"({"id":"alias-1","name":"灯"})", "ALIAS_CREATE_FAILED",
       "/api/alias-terms"},
      {"/api/i18n/terms", R"({"termId":"t1","zhCn":"开关"})", "TERM_CREATE_FAILED",
       "/api/i18n/terms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(call("POST", c.target, c.body).status, 200);
    // Both snapshots are taken after the first create, so they already hold the record; the second
    // create must neither add to it nor replace it.
    const auto listed = call("GET", c.list).body;
    const auto stored = files();
    auto again = call("POST", c.target, c.body);
    // A duplicate is answered like a failed write, with status 500 and the create code of the
    // route.
    EXPECT_EQ(again.status, 500);
    EXPECT_EQ(codeOf(again), c.code);
    EXPECT_EQ(call("GET", c.list).body, listed);
    EXPECT_EQ(files(), stored);
  }
}

}  // namespace
