// The catalogue endpoints (alias terms, loop groups, block types, device and configuration
// templates, system log) through the running server on the PocketBase bundle in staging mode
// (automatic superuser login), against the PocketBase stand-in: the answers and the requests
// PocketBase got.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/platform/clock.h"
#include "internal/repository/pocketbase/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/session_service.h"
#include "support/pocketbase_stand_in.h"
#include "support/staging_config.h"

namespace {

namespace bj = boost::json;
using apitest::Reply;

constexpr const char* kSecret = "pb-catalogue-test-secret";
// Requests to this path are the server's own superuser logins and are kept out of the compared
// lists.
constexpr const char* kLoginPath = "/api/collections/_superusers/auth-with-password";

// Expects data as ready JSON text and pastes it in unchanged, so the key order written in a test
// is the order the server must produce.
std::string ok(const std::string& data) {
  return R"({"success":true,"data":)" + data + "}\n";
}
// Code and message go in unescaped; the texts used here contain nothing that JSON would need
// escaped.
std::string failure(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}
// One answer covers every body the server can't use: an empty one, one that is cut off, one of the
// wrong shape and one with a field of the wrong type.
const std::string kBadBody = failure("BAD_REQUEST", "请求体格式错误");
const std::string kDeleted = ok(R"({"deleted":true})");

// The record paths of a collection.
std::string records(const std::string& collection) {
  // Also the prefix of single record paths, which add a slash and the id.
  return "/api/collections/" + collection + "/records";
}
// A listing as the stores send it: oldest first, unless it only looks a record up.
std::string listAll(const std::string& collection, const std::string& filter = "",
                    bool sorted = true) {
  // The filter must already be URL encoded, as it is pasted in as it stands.
  // listAll("block_types") gives "GET
  // /api/collections/block_types/records?page=1&perPage=1000&sort=%40rowid", where %40 is the @ of
  // @rowid.
  return "GET " + records(collection) + "?" + (filter.empty() ? "" : "filter=" + filter + "&") +
         "page=1&perPage=1000" + (sorted ? "&sort=%40rowid" : "");
}

class PocketBaseCatalogueAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = support::stagingOn(pb, kSecret);
    server = std::make_unique<server::Server>(router::New(cfg, pocketbase::Repository(cfg)));
    // Port 0 asks the system for a free port, so test runs side by side don't collide.
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  // Without headers the request is anonymous, which is how most steps run; admin calls pass a
  // bearer header.
  Reply call(const std::string& method, const std::string& target, const std::string& body = "",
             const std::vector<std::string>& headers = {}) {
    return apitest::send(server->port(), method, target, body, headers);
  }

  // Creates a signed session without going through the login endpoint. The flag decides whether
  // the server sees an admin, which the guard checks need both ways.
  std::string bearer(const std::string& user, bool admin) {
    service::SessionService sessions(kSecret, std::chrono::hours(1));
    return "Authorization: Bearer " + *sessions.Issue(user, admin);
  }

  // The `id` of the record in an answer's data.
  static std::string idOf(const Reply& r) {
    // Copies the id into a string of its own, because the parsed document is gone at the end of
    // the statement. An answer without data.id makes this throw, so tests check the status first
    // where a failure would be hard to read.
    return std::string(bj::parse(r.body).at("data").at("id").as_string());
  }

  // One request and its complete expected answer, filled in by position in the braced lists below.
  struct Step {
    std::string method, target, body;
    long status;
    std::string answer;
    // The default lets a step that needs no login leave the headers out.
    std::vector<std::string> headers = {};
  };
  // Sends the steps in order against the same server, so each one sees what the earlier ones
  // changed. A mismatch doesn't stop the run. The whole list is built before the first request
  // goes out, so an id used in a step must be known before run is called.
  void run(const std::vector<Step>& steps) {
    for (const auto& s : steps) {
      // All steps fail on the same two lines below, so the trace names the request; the body is
      // cut to keep it short.
      SCOPED_TRACE(s.method + " " + s.target + " " + s.body.substr(0, 40));
      auto r = call(s.method, s.target, s.body, s.headers);
      EXPECT_EQ(r.status, s.status);
      EXPECT_EQ(r.body, s.answer);
    }
  }

  // The requests PocketBase got since the last call, as "METHOD target", without the logins;
  // each carried the token.
  std::vector<std::string> sentToPocketBase() {
    // Logins are skipped wherever they occur. Since the log is cleared at the end, a test can call
    // this several times and get just the requests of the part in between.
    std::vector<std::string> out;
    for (const auto& r : pb.requests()) {
      if (r.path == kLoginPath) continue;
      EXPECT_TRUE(pb.acceptsToken(r.authorization)) << r.target();
      out.push_back(r.method + " " + r.target());
    }
    pb.clearRequests();
    return out;
  }

  support::PocketBaseStandIn pb;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(PocketBaseCatalogueAPITest, AliasTerms) {
  // Leaves out the type range and all flags, so the answer shows the defaults.
  Reply created = call("POST", "/api/alias-terms", R"({"name":"廊灯","enUs":"Corridor light"})");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = idOf(created);
  // Defaults: an empty type range and status "draft".
  EXPECT_EQ(created.body, ok(R"({"id":")" + id +
                             R"(","name":"廊灯","enUs":"Corridor light","typeRange":[],)"
                             R"("published":false,"enabled":false,"status":"draft"})"));
  // The update replaces the whole term: enUs was not sent, so its key disappears from the answer,
  // while the type range keeps the order 2, 1 in which it was sent. The value 1.5 is refused
  // because a range holds whole numbers.
  run({
      {"GET", "/api/alias-terms", "", 200,
       ok(R"({"items":[{"id":")" + id +
          R"(","name":"廊灯","enUs":"Corridor light","typeRange":[],"published":false,)"
          R"("enabled":false,"status":"draft"}],"total":1})")},
      // The path id wins; fields left out become empty, the defaults come back.
      {"PUT", "/api/alias-terms/" + id, R"({"id":"other","name":"过道灯","typeRange":[2,1]})", 200,
       ok(R"({"id":")" + id +
          R"(","name":"过道灯","typeRange":[2,1],"published":false,)"
          R"("enabled":false,"status":"draft"})")},
      {"PUT", "/api/alias-terms/nope", "{}", 404, failure("ALIAS_NOT_FOUND", "标准映射名不存在")},
      {"PUT", "/api/alias-terms/" + id, R"({"typeRange":[1.5]})", 400, kBadBody},
      {"POST", "/api/alias-terms", "", 400, kBadBody},
      {"DELETE", "/api/alias-terms/" + id, "", 200, kDeleted},
      {"DELETE", "/api/alias-terms/" + id, "", 404, failure("ALIAS_NOT_FOUND", "标准映射名不存在")},
  });
  const std::string path = records("alias_terms");
  // Nine steps and the create lead to fewer requests. Bad bodies are turned down before PocketBase
  // is asked, and a delete first fetches the record, so the second delete ends at that GET without
  // sending a DELETE.
  EXPECT_EQ(sentToPocketBase(), (std::vector<std::string>{
                                    "POST " + path,
                                    listAll("alias_terms"),
                                    "PATCH " + path + "/" + id,
                                    "PATCH " + path + "/nope",
                                    "GET " + path + "/" + id,
                                    "DELETE " + path + "/" + id,
                                    "GET " + path + "/" + id,
                                }));
}

TEST_F(PocketBaseCatalogueAPITest, LoopGroups) {
  // Only a name is given; the loop type then defaults to DO and the status to draft.
  Reply created = call("POST", "/api/system-groups", R"({"name":"照明"})");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = idOf(created);
  EXPECT_EQ(created.body, ok(R"({"id":")" + id +
                             R"(","name":"照明","loopType":"DO",)"
                             R"("published":false,"enabled":false,)"
                             R"("status":"draft"})"));
  // The unknown group gets a valid empty object, so its 404 is about the missing record and not
  // about the body. The listing comes after the bad body and shows that the earlier update is
  // still intact.
  run({
      {"PUT", "/api/system-groups/" + id, R"({"name":"门磁","loopType":"DI","published":true})",
       200,
       ok(R"({"id":")" + id +
          R"(","name":"门磁","loopType":"DI","published":true,)"
          R"("enabled":false,"status":"draft"})")},
      {"PUT", "/api/system-groups/group-9", "{}", 404,
       failure("GROUP_NOT_FOUND", "回路分组不存在")},
      {"PUT", "/api/system-groups/" + id, "[", 400, kBadBody},
      {"GET", "/api/system-groups", "", 200,
       ok(R"({"items":[{"id":")" + id +
          R"(","name":"门磁","loopType":"DI","published":true,)"
          R"("enabled":false,"status":"draft"}],"total":1})")},
      {"DELETE", "/api/system-groups/" + id, "", 200, kDeleted},
      {"DELETE", "/api/system-groups/" + id, "", 404, failure("GROUP_NOT_FOUND", "回路分组不存在")},
  });
  const std::string path = records("system_groups");
  // The cut-off body leaves no trace here. As with alias terms, a delete looks the record up
  // first, and the repeated one stops there.
  EXPECT_EQ(sentToPocketBase(), (std::vector<std::string>{
                                    "POST " + path,
                                    "PATCH " + path + "/" + id,
                                    "PATCH " + path + "/group-9",
                                    listAll("system_groups"),
                                    "GET " + path + "/" + id,
                                    "DELETE " + path + "/" + id,
                                    "GET " + path + "/" + id,
                                }));
}

TEST_F(PocketBaseCatalogueAPITest, BlockTypesAndTheirImport) {
  const std::string one = std::string(pb.seed("block_types", {{"code", 1},
                                                              {"name", "配置信息"},
                                                              {"en_us", "Configuration info"},
                                                              {"enabled", true},
                                                              {"sort_order", 1}})["id"]
                                          .as_string());
  // No sort order is sent, so the code takes its place and the answer has 7 for both.
  Reply created = call("POST", "/api/block-types", R"({"code":7,"name":"定时任务"})");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string seven = idOf(created);
  EXPECT_EQ(created.body,
            ok(R"({"id":")" + seven +
               R"(","code":7,"name":"定时任务","enUs":"","enabled":false,"sortOrder":7})"));
  // The id in the path decides, whatever the body says: the body's bt-1 is ignored, and the
  // unknown b7 stays a 404 although its body names an existing record. The import wants an array,
  // so a single object is refused. Its count is that of the items sent: three, although two of
  // them share code 20 and end up as one record.
  run({
      {"PUT", "/api/block-types/" + seven, R"({"id":"bt-1","code":8,"sortOrder":30})", 200,
       ok(R"({"id":")" + seven +
          R"(","code":8,"name":"","enUs":"","enabled":false,"sortOrder":30})")},
      {"PUT", "/api/block-types/b7", R"({"id":")" + one + R"("})", 404,
       failure("BLOCK_TYPE_NOT_FOUND", "功能板块类型不存在")},
      {"POST", "/api/block-types/import", R"({"code":1})", 400, kBadBody},
      {"POST", "/api/block-types/import", "[]", 200, ok(R"({"imported":0})")},
      // An existing code keeps its id, its sort order 0 becomes the code; the last item of a
      // new code wins.
      {"POST", "/api/block-types/import",
       R"([{"code":1,"name":"配置"},{"code":20,"name":"新类型"},{"code":20,"name":"新类型二"}])",
       200, ok(R"({"imported":3})")},
  });
  // The answer is ordered by sort order: 1, 20, 30. The request asks for creation order, which
  // would put the record with code 8 before the imported one, so the server must do the sorting
  // itself.
  Reply listed = call("GET", "/api/block-types");
  auto items = bj::parse(listed.body).at("data").at("items").as_array();
  ASSERT_EQ(items.size(), 3u);
  // The import answers only a count, so the id of the record it created has to be taken from the
  // listing.
  const std::string twenty(items[1].at("id").as_string());
  EXPECT_EQ(
      listed.body,
      ok(R"({"items":[{"id":")" + one +
         R"(","code":1,"name":"配置","enUs":"","enabled":false,"sortOrder":1},)"
         R"({"id":")" +
         twenty +
         R"(","code":20,"name":"新类型二","enUs":"","enabled":false,"sortOrder":20},)"
         R"({"id":")" +
         seven + R"(","code":8,"name":"","enUs":"","enabled":false,"sortOrder":30}],"total":3})"));
  run({
      {"DELETE", "/api/block-types/" + seven, "", 200, kDeleted},
      {"DELETE", "/api/block-types/" + seven, "", 404,
       failure("BLOCK_TYPE_NOT_FOUND", "功能板块类型不存在")},
  });
  const std::string path = records("block_types");
  // Deletes are sent without a lookup here, so the second one reaches PocketBase too and its reply
  // becomes the 404. The refused import sends nothing, and the empty one reads the catalogue but
  // sends no batch.
  EXPECT_EQ(sentToPocketBase(), (std::vector<std::string>{
                                    "POST " + path,
                                    "PATCH " + path + "/" + seven,
                                    "PATCH " + path + "/b7",
                                    // An import reads the catalogue, reads it again once
                                    // it holds the codes, then sends one batch.
                                    listAll("block_types"),
                                    listAll("block_types"),
                                    listAll("block_types"),
                                    "POST /api/batch",
                                    listAll("block_types"),
                                    "DELETE " + path + "/" + seven,
                                    "DELETE " + path + "/" + seven,
                                }));

  // From here on the catalogue can't be read, and an import that needs it must fail as a whole.
  pb.failList("block_types", 500);
  run({
      {"POST", "/api/block-types/import", R"([{"code":3}])", 500,
       failure("BLOCK_TYPE_IMPORT_FAILED", "批量导入失败")},
  });
}

// Both template catalogues share their flow and differ in path, collection, codes and
// messages.
TEST_F(PocketBaseCatalogueAPITest, TemplateApprovalFlowAndGuards) {
  // Two valid sessions that differ in the admin flag: one must pass the guards, the other must get
  // 403.
  const auto admin = bearer("alice", true);
  const auto user = bearer("bob", false);
  struct Kind {
    // The prefix starts the error codes and the noun starts the messages. Both bodies claim to be
    // approved and published already, to show that a submitter can't decide that.
    std::string base, collection, prefix, noun, body;
  } kinds[] = {
      {"/api/device-templates", "device_templates", "DEVICE_TEMPLATE", "设备配置模版",
       R"({"name":"客厅面板","status":"approved","published":true})"},
      {"/api/config-templates", "config_templates", "CONFIG_TEMPLATE", "配置模版",
       R"({"name":"套房","status":"approved","published":true,"config":{"b":1,"a":[2]}})"},
  };
  // Both rounds share one server. The log is emptied at the end of each, so the second starts with
  // a clean list.
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.base);
    const auto notFound = failure(k.prefix + "_NOT_FOUND", k.noun + "不存在");
    // Without a session the answer is 401, with one that lacks the admin flag 403. The id x1
    // doesn't exist, yet nothing answers 404, so the rights are checked before the record.
    for (const auto& guarded : {std::pair<std::string, std::string>{"GET", "/pending"},
                                {"POST", "/x1/approve"},
                                {"POST", "/x1/reject"}}) {
      run({
          {guarded.first, k.base + guarded.second, "", 401,
           failure("UNAUTHORIZED", "未认证或会话已过期")},
          {guarded.first,
           k.base + guarded.second,
           "",
           403,
           failure("FORBIDDEN", "无管理员权限"),
           {user}},
      });
    }
    // Refused calls must not cause any request to PocketBase.
    EXPECT_TRUE(sentToPocketBase().empty());

    Reply submitted = call("POST", k.base, k.body);
    ASSERT_EQ(submitted.status, 200) << submitted.body;
    const std::string id = idOf(submitted);
    // Pending and unpublished, despite what the body asked for.
    EXPECT_NE(submitted.body.find(R"("status":"pending","published":false)"), std::string::npos)
        << submitted.body;
    // The listings are searched for this id only, so these checks don't depend on the fields in
    // which the two kinds differ.
    const std::string listed = R"("id":")" + id + R"(")";
    EXPECT_NE(call("GET", k.base + "/pending", "", {admin}).body.find(listed), std::string::npos);
    // The open listing must not show a template that is still waiting for approval.
    EXPECT_EQ(call("GET", k.base).body.find(listed), std::string::npos);

    Reply approved = call("POST", k.base + "/" + id + "/approve", "", {admin});
    EXPECT_EQ(approved.status, 200);
    // Approval changes the status and the published flag together.
    EXPECT_NE(approved.body.find(R"("status":"approved","published":true)"), std::string::npos);
    EXPECT_NE(call("GET", k.base).body.find(listed), std::string::npos);

    // Re-submitting with its id moves it back to pending, under the same id.
    Reply resubmitted = call("POST", k.base, R"({"id":")" + id + R"(","name":"改"})");
    // The same id shows that the record was updated and not created a second time.
    EXPECT_EQ(idOf(resubmitted), id);
    // A changed template drops out of the open listing until it is approved again.
    EXPECT_EQ(call("GET", k.base).body.find(listed), std::string::npos);

    Reply rejected = call("POST", k.base + "/" + id + "/reject", "", {admin});
    EXPECT_NE(rejected.body.find(R"("status":"rejected","published":false)"), std::string::npos);
    // Rejected templates leave the pending list too.
    EXPECT_EQ(call("GET", k.base + "/pending", "", {admin}).body.find(listed), std::string::npos);

    // The unknown ids are tried with the admin session, as the guard would otherwise answer before
    // the lookup.
    run({
        {"POST", k.base + "/nope/approve", "", 404, notFound, {admin}},
        {"POST", k.base + "/nope/reject", "", 404, notFound, {admin}},
        {"POST", k.base, "{", 400, kBadBody},
        {"DELETE", k.base + "/" + id, "", 200, kDeleted},
        {"DELETE", k.base + "/" + id, "", 404, notFound},
    });

    const std::string path = records(k.collection);
    // Decoded, the filter reads status = "approved". The status is thus selected by PocketBase and
    // not by the server.
    const std::string approvedList = listAll(k.collection, "status+%3D+%22approved%22");
    const std::string pendingList = listAll(k.collection, "status+%3D+%22pending%22");
    // Submitting with an id first fetches that record and then patches it, while a submission
    // without one is a plain POST. Approving, rejecting and deleting go out directly, and their
    // 404 comes from PocketBase's reply.
    EXPECT_EQ(sentToPocketBase(), (std::vector<std::string>{
                                      "POST " + path,
                                      pendingList,
                                      approvedList,
                                      "PATCH " + path + "/" + id,
                                      approvedList,
                                      "GET " + path + "/" + id,
                                      "PATCH " + path + "/" + id,
                                      approvedList,
                                      "PATCH " + path + "/" + id,
                                      pendingList,
                                      "PATCH " + path + "/nope",
                                      "PATCH " + path + "/nope",
                                      "DELETE " + path + "/" + id,
                                      "DELETE " + path + "/" + id,
                                  }));
  }
}

TEST_F(PocketBaseCatalogueAPITest, TemplateAnswersInFull) {
  const auto admin = bearer("alice", true);
  // Written straight into the store, because the endpoint would turn the status into pending. No
  // published flag is stored, yet the answer has it as true, so it follows from the status.
  pb.seed("device_templates",
          {{"device_id", "dev-1"},
           {"name", "门口面板"},
           {"status", "approved"},
           {"events", bj::parse(R"([{"id":"e1","loopAddr":3,"eventType":"单击"},7])")},
           {"loop_groups", bj::parse(R"([{"name":"照明","loopType":"DO"}])")}});
  // Only approved templates are listed here, and the seeded one is the only record, so its id is
  // that of the first item.
  Reply device = call("GET", "/api/device-templates");
  const std::string dt =
      std::string(bj::parse(device.body).at("data").at("items").at(0).at("id").as_string());
  // A non-object element of a stored list is dropped; lists never stored are null.
  EXPECT_EQ(device.body,
            ok(R"({"items":[{"id":")" + dt +
               R"(","deviceId":"dev-1","name":"门口面板","status":"approved","published":true,)"
               R"("inputLoops":null,"outputLoops":null,)"
               R"("events":[{"id":"e1","loopAddr":3,"eventType":"单击","scenes":null}],)"
               R"("loopGroups":[{"name":"照明","loopType":"DO"}]}],"total":1})"));

  // Without a device id the template is accepted and gets the text "unknown".
  Reply unknownDevice = call("POST", "/api/device-templates", R"({"name":"面板"})");
  EXPECT_EQ(unknownDevice.body,
            ok(R"({"id":")" + idOf(unknownDevice) +
               R"(","deviceId":"unknown","name":"面板","status":"pending","published":false,)"
               R"("inputLoops":null,"outputLoops":null,"events":null,"loopGroups":null})"));

  Reply object =
      call("POST", "/api/config-templates", R"({"name":"大床房","config":{"z":1,"a":[1,2.5]}})");
  // The keys of the configuration come back sorted, a before z, while the array inside keeps its
  // order.
  EXPECT_EQ(object.body, ok(R"({"id":")" + idOf(object) +
                            R"(","name":"大床房","status":"pending","published":false,)"
                            R"("config":{"a":[1,2.5],"z":1}})"));
  // A configuration that is not an object is not stored.
  Reply list = call("POST", "/api/config-templates", R"({"name":"列表","config":[1,"二"]})");
  const std::string ct = idOf(list);
  // The submission still succeeds, with null in place of the array.
  EXPECT_EQ(list.body,
            ok(R"({"id":")" + ct +
               R"(","name":"列表","status":"pending","published":false,"config":null})"));
  // Checks the stored record as well, since the null in the answer alone would not show what was
  // saved.
  EXPECT_TRUE(pb.record("config_templates", ct)->at("config").is_null());
  // Approving a template without a configuration works and leaves it null.
  run({
      {"POST",
       "/api/config-templates/" + ct + "/approve",
       "",
       200,
       ok(R"({"id":")" + ct +
          R"(","name":"列表","status":"approved","published":true,"config":null})"),
       {admin}},
  });
}

TEST_F(PocketBaseCatalogueAPITest, SystemLog) {
  // The first entry leaves out level and module, which become info and system, and brings an id
  // that is not used. The details must be an object, so plain text is refused.
  run({
      {"POST", "/api/system-logs", R"({"id":"x","message":"发布成功","operation":"publish"})", 200,
       ok(R"({"created":true})")},
      {"POST", "/api/system-logs",
       R"({"level":"warn","module":"config","group":"publish","message":"Publish slow",)"
       R"("details":{"b":2,"a":1},"hotelId":1001,"userName":"bob"})",
       200, ok(R"({"created":true})")},
      {"POST", "/api/system-logs", R"({"details":"text"})", 400, kBadBody},
  });
  auto stored = pb.records("system_logs");
  ASSERT_EQ(stored.size(), 2u);
  // Each entry's time is its record's creation time, in the local zone.
  auto timeOf = [](const bj::object& rec) {
    std::string created(rec.at("created").as_string());
    // PocketBase puts a space between date and time, while RFC 3339 parsing expects a T. Index 10
    // is that place, right after the ten characters of a date such as 2026-03-01.
    created[10] = 'T';
    auto t = platform::parseRFC3339(created);
    // Going through the plain count of nanoseconds drops the zone of the parsed text, so that the
    // time is written in the local one.
    return platform::formatRFC3339(platform::Time::fromUnixNanos(t->unixNanos()));
  };
  const std::string first(stored[0].at("id").as_string());
  const std::string second(stored[1].at("id").as_string());
  EXPECT_NE(first, "x");
  // Fields without a value differ: an empty group stays as an empty string, while details, user
  // name and hotel id are left out altogether.
  const std::string firstJson = R"({"id":")" + first +
                                R"(","level":"info","module":"system","group":"",)"
                                R"("operation":"publish","message":"发布成功","logTime":")" +
                                timeOf(stored[0]) + R"("})";
  // The details were sent with b first and come back sorted by key.
  const std::string secondJson =
      R"({"id":")" + second +
      R"(","level":"warn","module":"config","group":"publish","operation":"",)"
      R"("message":"Publish slow","details":{"a":1,"b":2},"userName":"bob","hotelId":1001,)"
      R"("logTime":")" +
      timeOf(stored[1]) + R"("})";
  // The keyword ignores case and finds the first entry by its operation and the second by its
  // message. Only one entry has module system, so page 2 with size 1 is empty while the total
  // stays 1. A lone quote as level is an ordinary value that matches nothing, not an error.
  run({
      {"GET", "/api/system-logs?level=warn&group=publish", "", 200,
       ok(R"({"items":[)" + secondJson + R"(],"page":1,"pageSize":20,"total":1})")},
      // The keyword searches the message and the operation.
      {"GET", "/api/system-logs?keyword=PUBLISH", "", 200,
       ok(R"({"items":[)" + firstJson + "," + secondJson +
          R"(],"page":1,"pageSize":20,"total":2})")},
      {"GET", "/api/system-logs?page=2&pageSize=1&module=system", "", 200,
       ok(R"({"items":[],"page":2,"pageSize":1,"total":1})")},
      {"GET", "/api/system-logs?level=%22", "", 200,
       ok(R"({"items":[],"page":1,"pageSize":20,"total":0})")},
  });
  const std::string path = records("system_logs");
  // PocketBase gets the level or the module as a filter, but neither group nor keyword, and is
  // asked for page 1 with 1000 records whatever page the client wants. The server does the rest
  // itself. The last filter reads level = '"': a value holding a double quote is put in single
  // quotes.
  EXPECT_EQ(sentToPocketBase(), (std::vector<std::string>{
                                    "POST " + path,
                                    "POST " + path,
                                    listAll("system_logs", "level+%3D+%22warn%22"),
                                    listAll("system_logs"),
                                    listAll("system_logs", "module+%3D+%22system%22"),
                                    listAll("system_logs", "level+%3D+%27%22%27"),
                                }));
}

// With PocketBase failing, every catalogue endpoint answers its own failure.
TEST_F(PocketBaseCatalogueAPITest, StoreFailures) {
  const auto admin = bearer("alice", true);
  // Makes the listing of all six collections fail, which the steps below depend on.
  for (const char* c : {"alias_terms", "system_groups", "block_types", "device_templates",
                        "config_templates", "system_logs"})
    pb.failList(c, 500);
  // The two pending lists need the admin session, as they would otherwise end at the guard with
  // 401 and never reach the failing store.
  run({
      {"GET", "/api/alias-terms", "", 500, failure("ALIAS_LIST_FAILED", "查询标准映射名失败")},
      {"GET", "/api/system-groups", "", 500, failure("GROUP_LIST_FAILED", "查询回路分组失败")},
      {"GET", "/api/block-types", "", 500,
       failure("BLOCK_TYPE_LIST_FAILED", "查询功能板块类型失败")},
      {"GET", "/api/device-templates", "", 500,
       failure("DEVICE_TEMPLATE_LIST_FAILED", "查询设备配置模版失败")},
      {"GET",
       "/api/device-templates/pending",
       "",
       500,
       failure("DEVICE_TEMPLATE_LIST_PENDING_FAILED", "查询待审核设备配置模版失败"),
       {admin}},
      {"GET", "/api/config-templates", "", 500,
       failure("CONFIG_TEMPLATE_LIST_FAILED", "查询配置模版失败")},
      {"GET",
       "/api/config-templates/pending",
       "",
       500,
       failure("CONFIG_TEMPLATE_LIST_PENDING_FAILED", "查询待审核配置模版失败"),
       {admin}},
      {"GET", "/api/system-logs", "", 500, failure("LOG_LIST_FAILED", "查询日志失败")},
  });
  // A path with the error code and message that its failed create must answer.
  struct Create {
    std::string target, code, message;
  } creates[] = {
      {"/api/alias-terms", "ALIAS_CREATE_FAILED", "创建标准映射名失败"},
      {"/api/system-groups", "GROUP_CREATE_FAILED", "创建回路分组失败"},
      {"/api/block-types", "BLOCK_TYPE_CREATE_FAILED", "创建功能板块类型失败"},
      {"/api/device-templates", "DEVICE_TEMPLATE_CREATE_FAILED", "创建设备配置模版失败"},
      {"/api/config-templates", "CONFIG_TEMPLATE_CREATE_FAILED", "创建配置模版失败"},
      {"/api/system-logs", "LOG_CREATE_FAILED", "写入日志失败"},
  };
  for (const auto& c : creates) {
    SCOPED_TRACE(c.target);
    // Prepared anew in each round, as it covers a single answer. The listings above come first, so
    // the staging login is already done and the 500 falls on the create itself.
    pb.answerNext(1, 500);
    // An empty object is a valid body for all six endpoints, so the failure must come from the
    // store and not from reading the request.
    auto r = call("POST", c.target, "{}");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, failure(c.code, c.message));
  }
}

}  // namespace
