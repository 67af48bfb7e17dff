// The catalogue endpoints through the running server (alias terms, loop groups, block types,
// device and configuration templates, system log, firmware), on a development store over a
// data directory of the test's own.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/domain/alias_term.h"
#include "internal/domain/block_type.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/session_service.h"
#include "mock/temp_dir.h"

namespace {

using apitest::Reply;
using testutil::readFile;
using testutil::writeFile;

// The server's configuration and bearer() share this secret; with different ones the server would
// refuse the tokens made here.
constexpr const char* kSecret = "catalogue-test-secret";

// Two seeds take bt-1 and bt-2, so the first generated id is bt-3. Their codes 1 and 3 also fall
// within the range that the parallel test imports.
const char* kBlockTypes =
    R"([{"id":"bt-1","code":1,"name":"配置信息","enUs":"Configuration info","enabled":true,)"
    R"("sortOrder":1},{"id":"bt-2","code":3,"name":"设备动作","enUs":"","enabled":true,)"
    R"("sortOrder":3}])";
// One template has no status and one is pending, so both readings of a stored record are covered.
// The next generated id is dt-3.
const char* kDeviceTemplates =
    R"([{"id":"dt-1","deviceId":"dev-1","name":"门口面板"},)"
    R"({"id":"dt-2","deviceId":"dev-2","name":"床头面板","status":"pending"}])";
// The two entries differ in type, version and validity so that each filter can tell them apart.
// Tests that add an entry expect fw3.
const char* kFirmware =
    R"([{"firmwareId":"fw1","fileName":"rcu-host.bin","type":"MCU","version":"v2.1",)"
    R"("md5":"a","fileSize":10,"isValid":true,"uploadedAt":"2024-03-18T10:20:00+08:00"},)"
    R"({"firmwareId":"fw2","fileName":"panel.bin","type":"PANEL","version":"1.0","md5":"b",)"
    R"("fileSize":20,"isValid":false,"uploadedAt":"2024-04-02T09:00:00+08:00",)"
    R"("publishRemark":"样板间"}])";

// Builds the whole success answer, closing newline included, so that bodies can be compared byte
// for byte.
std::string ok(const std::string& data) {
  return R"({"success":true,"data":)" + data + "}\n";
}
// The failure counterpart of ok(). Code and message are inserted as they are, without escaping.
std::string failure(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}
// The shared answer to a body that cannot be decoded or breaks a limit. The firmware endpoints
// answer with messages of their own.
const std::string kBadBody = failure("BAD_REQUEST", "请求体格式错误");

class CatalogueAPITest : public ::testing::Test {
 protected:
  // The files must be in place before the repository is built over the directory. If listening
  // fails, the fatal assertion keeps the test body from running.
  void SetUp() override {
    writeFile(dir / "aliases.json", "[]");
    writeFile(dir / "system-groups.json", "[]");
    writeFile(dir / "block-types.json", kBlockTypes);
    writeFile(dir / "device-templates.json", kDeviceTemplates);
    writeFile(dir / "config-templates.json", "[]");
    writeFile(dir / "firmware.json", kFirmware);
    cfg.DataDir = dir.path();
    cfg.SessionSecret = kSecret;
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  // Sends to the port that the system chose. Headers are full lines such as the one bearer()
  // returns; without them the request is anonymous.
  Reply call(const std::string& method, const std::string& target, const std::string& body = "",
             const std::vector<std::string>& headers = {}) {
    return apitest::send(server->port(), method, target, body, headers);
  }

  // Makes a token directly, without captcha or login, by signing with the server's own secret. It
  // lasts one hour, and the result is a complete header line, ready for Step::headers.
  std::string bearer(const std::string& user, bool admin) {
    service::SessionService sessions(kSecret, std::chrono::hours(1));
    return "Authorization: Bearer " + *sessions.Issue(user, admin);
  }

  // One request and the exact status and body it must get. Leaving out the headers makes it an
  // anonymous request.
  struct Step {
    std::string method, target, body;
    long status;
    std::string answer;
    std::vector<std::string> headers = {};
  };
  // Steps run in order against one server, so later ones build on what earlier ones stored, and
  // moving one can change the ids and lists that follow. A mismatch does not stop the rest.
  void run(const std::vector<Step>& steps) {
    for (const auto& s : steps) {
      // Names the failing step in the output. The body is cut to 40 bytes because some tests send
      // tens of kilobytes.
      SCOPED_TRACE(s.method + " " + s.target + " " + s.body.substr(0, 40));
      auto r = call(s.method, s.target, s.body, s.headers);
      EXPECT_EQ(r.status, s.status);
      EXPECT_EQ(r.body, s.answer);
    }
  }

  // The server is declared last and so destroyed first, while its data directory still exists.
  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(CatalogueAPITest, AliasTerms) {
  // Three creations consume the numbers 1 to 3, though the second keeps the id it was sent with,
  // so the third becomes alias-3. The refused requests in between must leave no record behind.
  run({
      {"GET", "/api/alias-terms", "", 200, ok(R"({"items":[],"total":0})")},
      // Defaults: an empty type range and status "draft".
      {"POST", "/api/alias-terms", R"({"name":"廊灯","enUs":"Corridor light"})", 200,
       ok(R"({"id":"alias-1","name":"廊灯","enUs":"Corridor light","typeRange":[],)"
          R"("published":false,"enabled":false,"status":"draft"})")},
      // A chosen id still consumes a number.
      {"POST", "/api/alias-terms", R"({"id":"mine","typeRange":[1,3],"status":"published"})", 200,
       ok(R"({"id":"mine","name":"","typeRange":[1,3],"published":false,"enabled":false,)"
          R"("status":"published"})")},
      {"POST", "/api/alias-terms", "{}", 200,
       ok(R"({"id":"alias-3","name":"","typeRange":[],"published":false,"enabled":false,)"
          R"("status":"draft"})")},
      // The path id wins; the record is replaced whole.
      {"PUT", "/api/alias-terms/alias-1", R"({"id":"mine","name":"过道灯","enabled":true})", 200,
       ok(R"({"id":"alias-1","name":"过道灯","typeRange":[],"published":false,"enabled":true,)"
          R"("status":"draft"})")},
      {"PUT", "/api/alias-terms/nope", "{}", 404, failure("ALIAS_NOT_FOUND", "标准映射名不存在")},
      {"PUT", "/api/alias-terms/alias-1", R"({"typeRange":[1.5]})", 400, kBadBody},
      {"POST", "/api/alias-terms", R"({"enabled":"yes"})", 400, kBadBody},
      {"POST", "/api/alias-terms", "", 400, kBadBody},
      {"DELETE", "/api/alias-terms/mine", "", 200, ok(R"({"deleted":true})")},
      {"DELETE", "/api/alias-terms/mine", "", 404, failure("ALIAS_NOT_FOUND", "标准映射名不存在")},
  });
  auto list = call("GET", "/api/alias-terms");
  // Three terms were created and "mine" was deleted, which leaves two. Checking only the end of
  // the body spares repeating both records.
  EXPECT_TRUE(list.body.ends_with(R"(],"total":2}})"
                                  "\n"))
      << list.body;
  std::vector<domain::AliasTerm> onDisk;
  // Reads the file behind the server's back to show that the changes were saved and not just held
  // in memory. Creation order is kept: the renamed alias-1 first, then alias-3.
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "aliases.json"), onDisk));
  ASSERT_EQ(onDisk.size(), 2u);
  EXPECT_EQ(onDisk[0].Name, "过道灯");
  EXPECT_EQ(onDisk[1].ID, "alias-3");
}

TEST_F(CatalogueAPITest, LoopGroups) {
  // The second group is created with type DI and then updated without a type, so it ends as DO.
  // Deleting group-1 leaves group-2 as the single entry of the last list.
  run({
      {"POST", "/api/system-groups", R"({"name":"照明"})", 200,
       ok(R"({"id":"group-1","name":"照明","loopType":"DO","published":false,"enabled":false,)"
          R"("status":"draft"})")},
      {"POST", "/api/system-groups", R"({"name":"门磁","loopType":"DI","published":true})", 200,
       ok(R"({"id":"group-2","name":"门磁","loopType":"DI","published":true,"enabled":false,)"
          R"("status":"draft"})")},
      // Fields left out become empty; the loop type and status get their defaults again.
      {"PUT", "/api/system-groups/group-2", R"({"name":"门磁与取电"})", 200,
       ok(R"({"id":"group-2","name":"门磁与取电","loopType":"DO","published":false,)"
          R"("enabled":false,"status":"draft"})")},
      {"PUT", "/api/system-groups/group-9", "{}", 404,
       failure("GROUP_NOT_FOUND", "回路分组不存在")},
      {"PUT", "/api/system-groups/group-1", "[", 400, kBadBody},
      {"DELETE", "/api/system-groups/group-1", "", 200, ok(R"({"deleted":true})")},
      {"DELETE", "/api/system-groups/group-1", "", 404,
       failure("GROUP_NOT_FOUND", "回路分组不存在")},
      {"GET", "/api/system-groups", "", 200,
       ok(R"({"items":[{"id":"group-2","name":"门磁与取电","loopType":"DO","published":false,)"
          R"("enabled":false,"status":"draft"}],"total":1})")},
  });
}

TEST_F(CatalogueAPITest, BlockTypesAndTheirImport) {
  // Creating code 7 without a sort order gives 7, but an update without one gives 0. In the
  // import, code 1 finds bt-1, the first code 20 creates bt-4 and the second overwrites it. The
  // answer counts items sent, so it says 3 for two distinct codes. With bt-2 deleted, bt-1, bt-3
  // and bt-4 remain.
  run({
      {"POST", "/api/block-types", R"({"code":7,"name":"定时任务"})", 200,
       ok(R"({"id":"bt-3","code":7,"name":"定时任务","enUs":"","enabled":false,"sortOrder":7})")},
      {"PUT", "/api/block-types/bt-3", R"({"id":"bt-1","code":8})", 200,
       ok(R"({"id":"bt-3","code":8,"name":"","enUs":"","enabled":false,"sortOrder":0})")},
      {"PUT", "/api/block-types/b7", R"({"id":"bt-1"})", 404,
       failure("BLOCK_TYPE_NOT_FOUND", "功能板块类型不存在")},
      {"POST", "/api/block-types/import", R"({"code":1})", 400, kBadBody},
      {"POST", "/api/block-types/import", R"([{"code":"1"}])", 400, kBadBody},
      {"POST", "/api/block-types/import", "[]", 200, ok(R"({"imported":0})")},
      // An existing code keeps its id and takes the sort order as sent, 0 included; a new
      // code is created (sort order from the code); the last item of one code wins.
      {"POST", "/api/block-types/import",
       R"([{"code":1,"name":"配置"},{"code":20,"name":"新类型"},{"code":20,"name":"新类型二"}])",
       200, ok(R"({"imported":3})")},
      {"DELETE", "/api/block-types/bt-2", "", 200, ok(R"({"deleted":true})")},
      {"DELETE", "/api/block-types/bt-2", "", 404,
       failure("BLOCK_TYPE_NOT_FOUND", "功能板块类型不存在")},
      {"GET", "/api/block-types", "", 200,
       ok(R"({"items":[{"id":"bt-1","code":1,"name":"配置","enUs":"","enabled":false,)"
          R"("sortOrder":0},{"id":"bt-3","code":8,"name":"","enUs":"","enabled":false,)"
          R"("sortOrder":0},{"id":"bt-4","code":20,"name":"新类型二","enUs":"","enabled":false,)"
          R"("sortOrder":0}],"total":3})")},
  });
}

// Both template catalogues share their flow and differ in path, codes and messages.
struct TemplateRoutes {
  std::string base;
  // The test appends _NOT_FOUND to it, which gives DEVICE_TEMPLATE_NOT_FOUND for the first kind.
  std::string prefix;  // of the error codes
  std::string noun;    // of the messages
  // The claimed status and publication must be ignored: the answer has to say pending and
  // unpublished.
  std::string body;    // a submission that claims to be approved
  // Depends on the seeds from SetUp: two device templates exist, so the next is dt-3, while the
  // configuration templates start empty, at ct-1.
  std::string id1;     // the first generated id
};

TEST_F(CatalogueAPITest, TemplateApprovalFlowAndGuards) {
  // No accounts or administrator list are set up for these names; what alice may do rests on the
  // flag inside her token.
  const auto admin = bearer("alice", true);
  const auto user = bearer("bob", false);
  const TemplateRoutes kinds[] = {
      {"/api/device-templates", "DEVICE_TEMPLATE", "设备配置模版",
       R"({"name":"客厅面板","status":"approved","published":true})", "dt-3"},
      {"/api/config-templates", "CONFIG_TEMPLATE", "配置模版",
       R"({"name":"套房","status":"approved","published":true,"config":{"b":1,"a":[2]}})", "ct-1"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.base);
    const auto unauthorized = failure("UNAUTHORIZED", "未认证或会话已过期");
    const auto forbidden = failure("FORBIDDEN", "无管理员权限");
    const auto notFound = failure(k.prefix + "_NOT_FOUND", k.noun + "不存在");
    const auto id = k.id1;
    // These run before the template is submitted, so its id is still unknown. Getting 401 and 403
    // rather than 404 shows that the guard comes before the lookup.
    for (const auto& guarded : {std::pair<std::string, std::string>{"GET", "/pending"},
                                {"POST", "/" + id + "/approve"},
                                {"POST", "/" + id + "/reject"}}) {
      // No token gives 401, and a valid token of an ordinary user gives 403.
      run({
          {guarded.first, k.base + guarded.second, "", 401, unauthorized},
          {guarded.first, k.base + guarded.second, "", 403, forbidden, {user}},
      });
    }
    // Sent without a token: submitting needs no session, only reviewing does.
    auto submitted = call("POST", k.base, k.body);
    ASSERT_EQ(submitted.status, 200);
    // Fragments are compared because the remaining fields differ between the two kinds;
    // TemplateAnswersInFull checks whole bodies.
    EXPECT_NE(submitted.body.find(R"("id":")" + id + R"(")"), std::string::npos);
    EXPECT_NE(submitted.body.find(R"("status":"pending","published":false)"), std::string::npos)
        << submitted.body;

    auto pending = call("GET", k.base + "/pending", "", {admin});
    EXPECT_EQ(pending.status, 200);
    EXPECT_NE(pending.body.find(R"("id":")" + id + R"(")"), std::string::npos);
    // The open list must not show a template that still waits for review.
    EXPECT_EQ(call("GET", k.base).body.find(R"("id":")" + id + R"(")"), std::string::npos);

    auto approved = call("POST", k.base + "/" + id + "/approve", "", {admin});
    EXPECT_EQ(approved.status, 200);
    EXPECT_NE(approved.body.find(R"("status":"approved","published":true)"), std::string::npos);
    // Approval is what makes the template appear in the open list.
    EXPECT_NE(call("GET", k.base).body.find(R"("id":")" + id + R"(")"), std::string::npos);

    // An already approved template can still be rejected, and that takes it out of the open list
    // again.
    auto rejected = call("POST", k.base + "/" + id + "/reject", "", {admin});
    EXPECT_NE(rejected.body.find(R"("status":"rejected","published":false)"), std::string::npos);
    EXPECT_EQ(call("GET", k.base).body.find(R"("id":")" + id + R"(")"), std::string::npos);
    // A rejected template is in neither list, yet the record still exists: the first DELETE below
    // finds it and answers 200.
    EXPECT_EQ(call("GET", k.base + "/pending", "", {admin}).body.find(R"("id":")" + id + R"(")"),
              std::string::npos);

    // The unknown id is sent with administrator rights, since anyone else would be stopped with
    // 401 or 403 before the lookup. The second DELETE gets 404 because the first removed the
    // record.
    run({
        {"POST", k.base + "/nope/approve", "", 404, notFound, {admin}},
        {"POST", k.base + "/nope/reject", "", 404, notFound, {admin}},
        {"POST", k.base, "{", 400, kBadBody},
        {"DELETE", k.base + "/" + id, "", 200, ok(R"({"deleted":true})")},
        {"DELETE", k.base + "/" + id, "", 404, notFound},
    });
  }
}

TEST_F(CatalogueAPITest, TemplateAnswersInFull) {
  const auto admin = bearer("alice", true);
  // Loop lists that were left out come back as null, while one sent as [] stays []. After dt-1 is
  // submitted again, dt-1, dt-2 and dt-3 are all pending, which is why the open list is empty.
  // Resubmission keeps the id and uses the one it was given.
  run({
      // The seed without a status is approved; the pending one waits for review.
      {"GET", "/api/device-templates", "", 200,
       ok(R"({"items":[{"id":"dt-1","deviceId":"dev-1","name":"门口面板","status":"approved",)"
          R"("published":true,"inputLoops":null,"outputLoops":null,"events":null,)"
          R"("loopGroups":null}],"total":1})")},
      {"GET",
       "/api/device-templates/pending",
       "",
       200,
       ok(R"({"items":[{"id":"dt-2","deviceId":"dev-2","name":"床头面板","status":"pending",)"
          R"("published":false,"inputLoops":null,"outputLoops":null,"events":null,)"
          R"("loopGroups":null}],"total":1})"),
       {admin}},
      // Without a device id the template is stored for "unknown".
      {"POST", "/api/device-templates", R"({"name":"面板","inputLoops":[]})", 200,
       ok(R"({"id":"dt-3","deviceId":"unknown","name":"面板","status":"pending",)"
          R"("published":false,"inputLoops":[],"outputLoops":null,"events":null,)"
          R"("loopGroups":null})")},
      // Re-submitting the approved seed moves it to the pending list.
      {"POST", "/api/device-templates", R"({"id":"dt-1","deviceId":"dev-1","name":"门口面板二"})",
       200,
       ok(R"({"id":"dt-1","deviceId":"dev-1","name":"门口面板二","status":"pending",)"
          R"("published":false,"inputLoops":null,"outputLoops":null,"events":null,)"
          R"("loopGroups":null})")},
      {"GET", "/api/device-templates", "", 200, ok(R"({"items":[],"total":0})")},
      // The configuration is kept as it arrived: key order, integers, any JSON type.
      {"POST", "/api/config-templates", R"({"name":"大床房","config":{"z":1,"a":[1,2.5]}})", 200,
       ok(R"({"id":"ct-1","name":"大床房","status":"pending","published":false,)"
          R"("config":{"z":1,"a":[1,2.5]}})")},
      {"POST", "/api/config-templates", R"({"name":"列表","config":[1,"二"]})", 200,
       ok(R"({"id":"ct-2","name":"列表","status":"pending","published":false,)"
          R"("config":[1,"二"]})")},
      {"POST",
       "/api/config-templates/ct-1/approve",
       "",
       200,
       ok(R"({"id":"ct-1","name":"大床房","status":"approved","published":true,)"
          R"("config":{"z":1,"a":[1,2.5]}})"),
       {admin}},
  });
}

TEST_F(CatalogueAPITest, SystemLog) {
  // Two entries are stored and two refused, so the total is 2 and the ids are log-1 and log-2; the
  // id "x" that was sent is ignored. Details come back with sorted keys, and the time keeps its
  // offset and fraction. A page past the end is empty but still reports the full total. An
  // unreadable page size falls back to 20, while page 0 is echoed.
  run({
      {"POST", "/api/system-logs", R"({"id":"x","message":"发布成功","operation":"publish"})", 200,
       ok(R"({"created":true})")},
      {"POST", "/api/system-logs",
       R"({"level":"warn","module":"config","group":"publish","message":"Publish slow",)"
       R"("details":{"b":2,"a":1},"hotelId":1001,"logTime":"2024-05-06T16:45:30.5+08:00"})",
       200, ok(R"({"created":true})")},
      {"POST", "/api/system-logs", R"({"details":"text"})", 400, kBadBody},
      {"POST", "/api/system-logs", R"({"logTime":"yesterday"})", 400, kBadBody},
      {"GET", "/api/system-logs?level=warn&group=publish", "", 200,
       ok(R"({"items":[{"id":"log-2","level":"warn","module":"config","group":"publish",)"
          R"("operation":"","message":"Publish slow","details":{"a":1,"b":2},"hotelId":1001,)"
          R"("logTime":"2024-05-06T16:45:30.5+08:00"}],"page":1,"pageSize":20,"total":1})")},
      // The keyword searches the message alone.
      {"GET", "/api/system-logs?keyword=PUBLISH", "", 200,
       ok(R"({"items":[{"id":"log-2","level":"warn","module":"config","group":"publish",)"
          R"("operation":"","message":"Publish slow","details":{"a":1,"b":2},"hotelId":1001,)"
          R"("logTime":"2024-05-06T16:45:30.5+08:00"}],"page":1,"pageSize":20,"total":1})")},
      {"GET", "/api/system-logs?page=3", "", 200,
       ok(R"({"items":[],"page":3,"pageSize":20,"total":2})")},
      {"GET", "/api/system-logs?page=0&pageSize=x&module=nothing", "", 200,
       ok(R"({"items":[],"page":0,"pageSize":20,"total":0})")},
  });
  // The first entry got the defaults, its own id and the time of its arrival.
  auto first = call("GET", "/api/system-logs?module=system");
  // The expected text stops where the time begins, because the arrival time varies. It also shows
  // that details and hotelId are left out when they were not sent.
  EXPECT_NE(first.body.find(R"({"id":"log-1","level":"info","module":"system","group":"",)"
                            R"("operation":"publish","message":"发布成功","logTime":")"),
            std::string::npos)
      << first.body;
}

TEST_F(CatalogueAPITest, SystemLogTakesDetailsUpToTheEntryLimit) {
  // Builds an object with the given number of keys: 3 gives {"k0":0,"k1":1,"k2":2}. With 500 keys
  // it is about 5 KB, well under the limit, and with 5000 about 63 KB, well over it.
  auto details = [](int keys) {
    std::string out = "{";
    for (int i = 0; i < keys; ++i) {
      if (i > 0) out += ',';
      out += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return out + '}';
  };
  // Arrays opened 20000 deep and never closed. At about 20 KB the text is below the entry limit,
  // so the refusal comes from its form and not its size.
  const std::string deep(20000, '[');
  run({
      {"POST", "/api/system-logs", R"({"message":"big","details":)" + details(500) + "}", 200,
       ok(R"({"created":true})")},
      {"POST", "/api/system-logs", R"({"details":{"a":)" + deep + "}}", 400, kBadBody},
      // An entry, message and details together, holds at most 32 KiB.
      {"POST", "/api/system-logs", R"({"message":"big","details":)" + details(5000) + "}", 400,
       kBadBody},
      {"POST", "/api/system-logs", R"({"message":")" + std::string(40000, 'm') + "\"}", 400,
       kBadBody},
  });
  // Just the 500-key entry was stored. Its last key, k499, shows that the details were not cut
  // short.
  auto listed = call("GET", "/api/system-logs");
  EXPECT_NE(listed.body.find(R"("k499":499)"), std::string::npos);
  EXPECT_TRUE(listed.body.ends_with(R"("total":1}})"
                                    "\n"));
}

TEST_F(CatalogueAPITest, Firmware) {
  // The seeds as the server must print them, kept apart so that the filter steps can combine them
  // into different lists.
  const std::string fw1 =
      R"({"firmwareId":"fw1","fileName":"rcu-host.bin","type":"MCU","version":"v2.1","md5":"a",)"
      R"("fileSize":10,"isValid":true,"uploadedAt":"2024-03-18T10:20:00+08:00"})";
  const std::string fw2 =
      R"({"firmwareId":"fw2","fileName":"panel.bin","type":"PANEL","version":"1.0","md5":"b",)"
      R"("fileSize":20,"isValid":false,"uploadedAt":"2024-04-02T09:00:00+08:00",)"
      R"("publishRemark":"样板间"})";
  // The type filter respects case, so "mcu" finds nothing, while the keyword ignores it: "V2"
  // matches version v2.1. A new entry is valid even when sent as invalid. Deleting fw2 a second
  // time still succeeds, but fw9, which never existed, fails with 500. The last list shows fw1 now
  // invalid, fw2 gone and fw3 added.
  run({
      // A bare list, not an items object.
      {"GET", "/api/firmware", "", 200, ok("[" + fw1 + "," + fw2 + "]")},
      {"GET", "/api/firmware?type=MCU", "", 200, ok("[" + fw1 + "]")},
      {"GET", "/api/firmware?type=mcu", "", 200, ok("[]")},
      {"GET", "/api/firmware?keyword=V2", "", 200, ok("[" + fw1 + "]")},
      {"POST", "/api/firmware",
       R"({"fileName":"new.bin","type":"MCU","isValid":false,"uploadedAt":"2024-06-01T08:00:00Z"})",
       200,
       ok(R"({"firmwareId":"fw3","fileName":"new.bin","type":"MCU","version":"","md5":"",)"
          R"("fileSize":0,"isValid":true,"uploadedAt":"2024-06-01T08:00:00Z"})")},
      {"POST", "/api/firmware", R"({"fileSize":"big"})", 400,
       failure("BAD_REQUEST", "固件信息格式非法")},
      {"PATCH", "/api/firmware/fw1/status", "valid", 400, failure("BAD_REQUEST", "请求体非法")},
      {"PATCH", "/api/firmware/fw1/status", R"({"isValid":false})", 200, ok("null")},
      {"PATCH", "/api/firmware/fw9/status", R"({"isValid":true})", 500,
       failure("FIRMWARE_UPDATE_FAILED", "更新固件状态失败")},
      {"DELETE", "/api/firmware/fw2", "", 200, ok("null")},
      {"DELETE", "/api/firmware/fw2", "", 200, ok("null")},
      {"DELETE", "/api/firmware/fw9", "", 500, failure("FIRMWARE_DELETE_FAILED", "删除固件失败")},
      {"GET", "/api/firmware?keyword=bin", "", 200,
       ok(R"([{"firmwareId":"fw1","fileName":"rcu-host.bin","type":"MCU","version":"v2.1",)"
          R"("md5":"a","fileSize":10,"isValid":false,"uploadedAt":"2024-03-18T10:20:00+08:00"},)"
          R"({"firmwareId":"fw3","fileName":"new.bin","type":"MCU","version":"","md5":"",)"
          R"("fileSize":0,"isValid":true,"uploadedAt":"2024-06-01T08:00:00Z"}])")},
  });
  // Firmware changes stay in memory: the seed file is untouched after an addition, a status change
  // and a deletion. Alias terms and block types, by contrast, are written back to their files.
  EXPECT_EQ(readFile(dir / "firmware.json"), kFirmware);
}

TEST_F(CatalogueAPITest, ParallelClientsLoseNothingAndIdsStayUnique) {
  // Eight threads with ten rounds each give 80 records per catalogue.
  constexpr int kClients = 8, kEach = 10;
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // A number no other round uses: thread 3 in round 4 gets 34. The numbers run from 0 to 79
        // and serve as alias name, block type code and log message.
        const auto n = std::to_string(t * kEach + i);
        // A failed ASSERT here returns from the lambda, so it ends this client's work and not the
        // other threads'.
        ASSERT_EQ(call("POST", "/api/alias-terms", R"({"name":")" + n + R"("})").status, 200);
        ASSERT_EQ(
            call("POST", "/api/block-types/import", R"([{"code":)" + n + R"(,"name":"x"}])").status,
            200);
        ASSERT_EQ(call("POST", "/api/system-logs", R"({"message":")" + n + R"("})").status, 200);
      }
    });
  // The files and the log are read after the last client has finished; earlier counts would be
  // incomplete.
  for (auto& c : clients) c.join();
  constexpr std::size_t kAll = kClients * kEach;

  std::vector<domain::AliasTerm> aliases;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "aliases.json"), aliases));
  std::set<std::string> ids;
  // The two sizes catch different errors: a short list means that one save overwrote another, and
  // a smaller set means that an id was given out twice.
  for (const auto& a : aliases) ids.insert(a.ID);
  EXPECT_EQ(aliases.size(), kAll);
  EXPECT_EQ(ids.size(), kAll);

  std::vector<domain::BlockType> types;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "block-types.json"), types));
  std::set<std::string> typeIds;
  for (const auto& t : types) typeIds.insert(t.ID);
  // Codes 1 and 3 were seeded and are replaced in place.
  EXPECT_EQ(types.size(), kAll);
  // The ids must be distinct across the two seeds and the 78 types created by the imports.
  EXPECT_EQ(typeIds.size(), kAll);

  auto logs = call("GET", "/api/system-logs?pageSize=1000");
  // The 80 is written out in the expected text, so it has to change along with kClients or kEach.
  EXPECT_TRUE(logs.body.ends_with(R"("total":80}})"
                                  "\n"));
}

}  // namespace

namespace {

TEST_F(CatalogueAPITest, TextsLongerThanTheFieldLimitAreRefused) {
  // 16384 and 16385 bytes, one on each side of the limit, so that an error of one in the
  // comparison shows.
  const std::string fits(16 * 1024, 'a');
  const std::string tooLong(16 * 1024 + 1, 'a');
  // The two body parts enclose the long text: bodyBefore ends inside an open string and bodyAfter
  // closes it. Each case thus makes one field long and keeps the rest of the request well formed.
  struct Case {
    std::string method, target, bodyBefore, bodyAfter;
    std::string badAnswer;
  };
  const Case cases[] = {
      {"POST", "/api/i18n/terms", R"({"zhCn":")", R"(","domain":"model"})", kBadBody},
      {"PUT", "/api/i18n/terms/t1", R"({"enUs":")", R"("})", kBadBody},
      {"POST", "/api/i18n/match", R"({"values":[")", R"("],"domain":"model"})", kBadBody},
      {"POST", "/api/alias-terms", R"({"name":")", R"("})", kBadBody},
      {"POST", "/api/block-types", R"({"code":9,"name":")", R"("})", kBadBody},
      {"POST", "/api/block-types/import", R"([{"code":9,"name":")", R"("}])", kBadBody},
      {"POST", "/api/system-groups", R"({"name":")", R"("})", kBadBody},
      {"POST", "/api/device-templates", R"({"name":")", R"("})", kBadBody},
      {"POST", "/api/config-templates", R"({"name":")", R"("})", kBadBody},
      {"POST", "/api/firmware", R"({"fileName":")", R"("})",
       failure("BAD_REQUEST", "固件信息格式非法")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The longer text goes first; being refused, it should leave nothing behind for the request
    // that follows.
    Reply refused = call(c.method, c.target, c.bodyBefore + tooLong + c.bodyAfter);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, c.badAnswer);
    // At the limit the request reaches its service.
    Reply taken = call(c.method, c.target, c.bodyBefore + fits + c.bodyAfter);
    // The check excludes 400 instead of demanding 200, because a target with an id, such as
    // terms/t1, may give another answer once its body is accepted. The output is trimmed since an
    // answer can repeat the 16 KiB text.
    EXPECT_NE(taken.status, 400) << taken.body.substr(0, 200);
  }
}

// Uses a server of its own because the entry limit must be set before the router is built, and the
// fixture's SetUp has already built one by the time a test body runs.
TEST(SystemLogLimitTest, KeepsTheNewestEntries) {
  testutil::TempDir dir;
  config::Config cfg;
  cfg.DataDir = dir.path();
  cfg.SystemLogMaxEntries = 3;
  server::Server server(router::New(cfg, mock::Repository(cfg)));
  ASSERT_TRUE(server.listen("127.0.0.1:0"));
  server.start();
  // Five entries against a limit of three: m1 and m2 are dropped, m3 to m5 stay.
  for (int i = 1; i <= 5; ++i) {
    auto posted = apitest::send(server.port(), "POST", "/api/system-logs",
                                R"({"message":"m)" + std::to_string(i) + "\"}");
    ASSERT_EQ(posted.status, 200);
  }
  auto listed = apitest::send(server.port(), "GET", "/api/system-logs");
  EXPECT_EQ(listed.body.find(R"("message":"m2")"), std::string::npos);
  // The remaining entries keep the ids they were given, log-3 to log-5; dropping old ones does not
  // renumber them.
  EXPECT_NE(listed.body.find(R"("id":"log-3")"), std::string::npos);
  EXPECT_NE(listed.body.find(R"("id":"log-5")"), std::string::npos);
  // The total counts the entries still held, not the five that were posted.
  EXPECT_TRUE(listed.body.ends_with(R"("total":3}})"
                                    "\n"));
}

}  // namespace
