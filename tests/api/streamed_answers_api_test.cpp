// Long lists (the whole-domain term sync; term, model and system-log pages of any size; the
// catalogue, template, firmware and model-group lists; a room's configuration versions) through
// the running server: the same bytes as the answer built whole, written with memory that does not
// grow with the answer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/heap.h"
#include "internal/config/config.h"
#include "internal/domain/device_model.h"
#include "internal/domain/template_library.h"
#include "internal/domain/term.h"
#include "internal/platform/json.h"
#include "internal/repository/alias_term_repository.h"
#include "internal/repository/block_type_repository.h"
#include "internal/repository/config_template_repository.h"
#include "internal/repository/device_template_repository.h"
#include "internal/repository/firmware_repository.h"
#include "internal/repository/host_config_repository.h"
#include "internal/repository/loop_group_repository.h"
#include "internal/repository/mock/repository.h"
#include "internal/repository/model_group_repository.h"
#include "internal/repository/system_log_repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/session_service.h"
#include "mock/temp_dir.h"

namespace {

namespace json = platform::json;
namespace bj = json::bj;
using domain::Term;
using Models = std::vector<domain::DeviceModel>;

// Text that needs every kind of escape, and characters of several byte lengths.
const std::string kHostile = "\"\\/\b\f\n\r\t\x01\x1f\x7f<script>\u2028é中文\U0001F600";

Term termOf(int n, const std::string& domainName, std::size_t textBytes) {
  Term t;
  t.TermID = "t" + std::to_string(n);
  t.Anchor = "i18n_" + std::to_string(n + 100);
  t.Domain = domainName;
  t.ZhCN = std::to_string(n) + kHostile;
  while (t.ZhCN.size() < textBytes) t.ZhCN += kHostile;
  t.EnUS = n % 3 == 0 ? "" : t.ZhCN;  // left out when empty
  t.Source = n % 2 == 0 ? "manual" : "";
  t.Reviewed = n % 5 == 0;
  t.ContentHash = t.ZhCN;
  t.CreatedAt = "2026-01-02T03:04:05Z";
  t.UpdatedAt = t.CreatedAt;
  return t;
}

domain::DeviceModel modelOf(int n, std::size_t contentBytes) {
  domain::DeviceModel m;
  m.ModelID = "m" + std::to_string(n);
  m.ModelName = std::vector<std::string>{"name" + std::to_string(n) + kHostile, "i18n_1"};
  m.ModelType = n % 2 == 0 ? "host" : "condition";
  m.Version = n;
  m.Status = "draft";
  m.UpdatedAt = "2026-01-02T03:04:05Z";
  std::string text = kHostile;
  while (text.size() < contentBytes) text += kHostile;
  bj::object content;
  content["b"] = text;
  content["a"] = *json::parse(R"([1, 2.5, -3e-7, true, null, {"z": "x", "y": "\u0001"}])");
  m.ContentJSON = std::move(content);
  if (n % 3 == 0) m.Metadata["k"] = "v";
  return m;
}

// The answer as the handlers build one whole: the envelope around `payload`.
std::string wholeAnswer(const bj::value& payload) {
  return R"({"success":true,"data":)" + *json::toText(payload) + "}\n";
}

std::string syncAnswer(const std::vector<Term>& terms, std::int64_t version) {
  domain::TermSyncResult r;
  r.Version = version;
  r.Items = terms;
  r.Total = static_cast<std::int64_t>(terms.size());
  return wholeAnswer(toJson(r));
}

// A page answer built whole: data {"items","page","pageSize","total"} and, for terms,
// "version".
template <class T>
std::string pageAnswer(const std::vector<T>& items, std::int64_t page, std::int64_t pageSize,
                       std::int64_t total, std::optional<std::int64_t> version = std::nullopt) {
  bj::object data;
  data.emplace("items", json::toValue(items));
  data.emplace("page", page);
  data.emplace("pageSize", pageSize);
  data.emplace("total", total);
  if (version) data.emplace("version", *version);
  return wholeAnswer(data);
}

// Reads the answer to GET `target` piece by piece, comparing its body with `want` as it comes,
// so that the test itself holds no copy of a long answer. Gives a description of the first
// difference, or "" when the answer is 200 with exactly `want` as its body.
std::string compareStreamed(unsigned short port, const std::string& target,
                            const std::string& want) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval generous{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &generous, sizeof generous);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "no connection";
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::vector<char> piece(64 * 1024);
  std::string head;
  bool headDone = false;
  std::string bodyStart;  // what came with the head
  std::size_t at = 0;     // body bytes compared
  std::string problem;
  for (;;) {
    const ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
    if (n <= 0) break;
    std::string_view got(piece.data(), static_cast<std::size_t>(n));
    if (!headDone) {
      head.append(got);
      const std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      headDone = true;
      bodyStart = head.substr(end + 4);
      head.resize(end + 4);
      got = bodyStart;
    }
    if (got.size() > want.size() - at ||
        std::memcmp(got.data(), want.data() + at, got.size()) != 0) {
      problem = "body differs within bytes " + std::to_string(at) + ".." +
                std::to_string(at + got.size());
      break;
    }
    at += got.size();
  }
  ::close(fd);
  if (!problem.empty()) return problem;
  if (!head.starts_with("HTTP/1.1 200 ")) return "head: " + head;
  if (head.find("\r\nContent-Length: " + std::to_string(want.size()) + "\r\n") == std::string::npos)
    return "head: " + head;
  if (at != want.size()) return "body ends at byte " + std::to_string(at);
  return "";
}

class StreamedAnswersAPITest : public ::testing::Test {
 protected:
  // Starts the server on a store holding `terms` and `models`.
  void start(const std::vector<Term>& terms, const std::vector<domain::DeviceModel>& models) {
    testutil::writeFile(dir / "terms.json", *json::toText(json::toValue(terms)));
    testutil::writeFile(dir / "models.json", *json::toText(json::toValue(models)));
    cfg.DataDir = dir.path();
    cfg.SessionSecret = "streamed-answers-secret";
    stores = mock::Repository(cfg);
    server = std::make_unique<server::Server>(router::New(cfg, stores));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
    // The model store reads its file on first use.
    ASSERT_EQ(call("/api/models?pageSize=1").status, 200);
  }
  apitest::Reply call(const std::string& target) {
    return apitest::send(server->port(), "GET", target);
  }

  // The answer to a system-log listing, built whole from the store's copies.
  std::string logPageAnswer(const domain::SystemLogQuery& q) {
    auto page = stores.SystemLog->List(platform::Context(), q);
    return pageAnswer(page->Items, q.Page, q.PageSize, page->Total);
  }

  // The answer to a catalogue listing of `items` (a store's copies), built whole.
  template <class T>
  std::string itemsAnswer(const platform::Result<std::vector<T>>& items) {
    bj::object data;
    data.emplace("items", json::toValue(*items));
    data.emplace("total", static_cast<std::int64_t>(items->size()));
    return wholeAnswer(data);
  }
  apitest::Reply callAsAdmin(const std::string& method, const std::string& target,
                             const std::string& body = "") {
    service::SessionService sessions(cfg.SessionSecret, std::chrono::hours(1));
    return apitest::send(server->port(), method, target, body,
                         {"Authorization: Bearer " + *sessions.Issue("alice", true)});
  }

  // Publishes `count` configurations of `devices` devices, each with a name of about
  // `nameBytes` hostile text, to the room at `room` (".../config"), each on the one before.
  void publish(const std::string& room, int count, int devices, std::size_t nameBytes) {
    auto current = json::parse(call(room).body);
    ASSERT_TRUE(current);
    std::int64_t version = current->at("data").at("version").as_int64();
    for (int i = 0; i < count; ++i, ++version) {
      bj::array list;
      for (int d = 0; d < devices; ++d) {
        std::string name = std::to_string(i) + "-" + std::to_string(d) + kHostile;
        while (name.size() < nameBytes) name += kHostile;
        list.push_back({{"deviceId", "d" + std::to_string(d)},
                        {"name", name},
                        {"kind", "host"},
                        {"modelId", "m1"},
                        {"deviceType", 1},
                        {"inputLoops", bj::array{}},
                        {"outputLoops", bj::array{}}});
      }
      bj::object body;
      body["configData"] = {{"version", version}, {"devices", list}, {"events", bj::array{}}};
      body["context"] = nullptr;
      body["remark"] = i % 2 == 0 ? kHostile : "";  // left out when empty
      body["author"] = kHostile;
      ASSERT_EQ(
          apitest::send(server->port(), "POST", room + "/publish", *json::toText(body)).status,
          200);
    }
  }
  // The answer to a room's version list (data: the versions), built whole from the store's
  // copies.
  std::string versionsAnswer(std::int64_t hotelId, std::int64_t roomTypeId) {
    const auto versions = stores.HostConfig->ListVersions(platform::Context(), hotelId, roomTypeId);
    std::string data = "[";
    for (const auto& v : *versions)
      EXPECT_TRUE(domain::appendJson(data += data.size() > 1 ? "," : "", v));
    return R"({"success":true,"data":)" + data + "]}\n";
  }

  // The answer to a firmware listing (data: the records), built whole from the store's copies.
  std::string firmwareAnswer(const domain::FirmwareFilter& filter) {
    return wholeAnswer(json::toValue(*stores.Firmware->List(platform::Context(), filter)));
  }

  testutil::TempDir dir;
  config::Config cfg;
  repository::Repository stores;
  std::unique_ptr<server::Server> server;
};

TEST_F(StreamedAnswersAPITest, ListsAreTheAnswersBuiltWhole) {
  // Answers over 64 KiB go out in pieces, shorter ones whole: the cases hold both kinds. 300
  // terms of about 6 KB of JSON each.
  std::vector<Term> model, other;
  for (int i = 1; i <= 300; ++i) model.push_back(termOf(i, "model", 1000));
  other.push_back(termOf(301, "other", 10));
  std::vector<Term> all = model;
  all.push_back(other[0]);
  // 100 models of about 4 KB.
  std::vector<domain::DeviceModel> models, hosts;
  for (int i = 1; i <= 100; ++i) models.push_back(modelOf(i, 2000));
  for (const auto& m : models)
    if (m.ModelType == "host") hosts.push_back(m);
  start(all, models);
  // 120 system-log entries of up to about 2 KB.
  for (int i = 0; i < 120; ++i) {
    bj::object entry;
    entry["level"] = i % 3 == 0 ? "warn" : "info";
    entry["message"] = std::to_string(i) + std::string(40 * (i % 50), 'm') + kHostile;
    entry["details"] = {{"k", kHostile}, {"n", i}};
    ASSERT_EQ(
        apitest::send(server->port(), "POST", "/api/system-logs", *json::toText(entry)).status,
        200);
  }
  // 80 records of about 1 KB in each catalogue list.
  for (int i = 1; i <= 80; ++i) {
    bj::object record;
    record["name"] = std::to_string(i) + std::string(25 * i, 'n') + kHostile;
    record["enUs"] = kHostile;
    record["code"] = i;
    record["config"] = {{"k", kHostile}, {"n", i}};
    record["fileName"] = record["name"];
    record["type"] = i % 2 == 0 ? "MCU" : "PANEL";
    for (const char* path : {"/api/alias-terms", "/api/block-types", "/api/system-groups",
                             "/api/firmware", "/api/device-templates", "/api/config-templates"})
      ASSERT_EQ(apitest::send(server->port(), "POST", path, *json::toText(record)).status, 200)
          << path;
  }
  // 80 model groups of up to about 2 KB besides the three built in.
  for (int i = 1; i <= 80; ++i) {
    bj::object group;
    group["name"] = std::to_string(i) + std::string(25 * i, 'g') + kHostile;
    group["enUs"] = kHostile;
    group["description"] = i % 2 == 0 ? kHostile : "";
    group["sortOrder"] = i;
    ASSERT_EQ(callAsAdmin("POST", "/api/model-groups", *json::toText(group)).status, 200);
  }
  // Versions: a long history with a rollback in it, a short one, and none.
  const std::string longRoom = "/api/hotels/7/room-types/9/config";
  publish(longRoom, 30, 3, 1000);
  ASSERT_EQ(apitest::send(server->port(), "POST", longRoom + "/rollback",
                          R"({"versionNo":3,"author":"李四"})")
                .status,
            200);
  publish(longRoom, 2, 3, 1000);
  publish("/api/hotels/7/room-types/10/config", 1, 2, 100);
  // Templates come in pending: one in four is approved, the rest stay pending.
  for (int i = 4; i <= 80; i += 4) {
    for (const std::string kind : {"/api/device-templates/dt-", "/api/config-templates/ct-"})
      ASSERT_EQ(callAsAdmin("POST", kind + std::to_string(i) + "/approve").status, 200) << kind;
  }
  const platform::Context ctx;
  const std::vector<Term> firstSeven(model.begin(), model.begin() + 7);
  const std::vector<Term> firstTwenty(model.begin(), model.begin() + 20);
  const std::vector<Term> page3(model.begin() + 14, model.begin() + 21);
  struct Case {
    std::string target;
    std::string want;
  };
  const Case cases[] = {
      {"/api/i18n/terms?version=-1", syncAnswer(model, 300)},
      {"/api/i18n/terms?version=0&domain=model", syncAnswer(model, 300)},
      {"/api/i18n/terms?version=-1&domain=other", syncAnswer(other, 1)},
      {"/api/i18n/terms?version=300",
       wholeAnswer(*json::parse(R"({"unchanged":true,"version":300})"))},
      {"/api/i18n/terms?version=5&domain=empty",
       wholeAnswer(*json::parse(R"({"unchanged":false,"version":0})"))},
      {"/api/i18n/terms?page=1&pageSize=1000000", pageAnswer(all, 1, 1000000, 301, 0)},
      {"/api/i18n/terms?domain=model&pageSize=-3", pageAnswer(firstTwenty, 1, -3, 300, 300)},
      {"/api/i18n/terms?domain=model&page=3&pageSize=7", pageAnswer(page3, 3, 7, 300, 300)},
      {"/api/i18n/terms?domain=model&pageSize=7", pageAnswer(firstSeven, 1, 7, 300, 300)},
      {"/api/i18n/terms?page=99&pageSize=100", pageAnswer(std::vector<Term>{}, 99, 100, 301, 0)},
      {"/api/i18n/terms?domain=other&keyword=%3Cscript%3E&pageSize=9999",
       pageAnswer(other, 1, 9999, 1, 1)},
      {"/api/models?pageSize=1000000", pageAnswer(models, 1, 1000000, 100)},
      {"/api/models?type=host&pageSize=30&page=2",
       pageAnswer(Models(hosts.begin() + 30, hosts.end()), 2, 30, 50)},
      {"/api/models?keyword=NAME42", pageAnswer(Models{models[41]}, 1, 20, 1)},
      {"/api/models?page=0&pageSize=0",
       pageAnswer(Models(models.begin(), models.begin() + 20), 0, 0, 100)},
      {"/api/models?status=published", pageAnswer(Models{}, 1, 20, 0)},
      {"/api/system-logs?pageSize=1000", logPageAnswer({.Page = 1, .PageSize = 1000})},
      {"/api/system-logs?page=2&pageSize=7&level=warn",
       logPageAnswer({.Page = 2, .PageSize = 7, .Level = "warn"})},
      {"/api/system-logs?keyword=%3Cscript%3E&pageSize=0",
       logPageAnswer({.Page = 1, .PageSize = 0, .Keyword = "<script>"})},
      {"/api/alias-terms", itemsAnswer(stores.AliasTerm->List(ctx))},
      {"/api/block-types", itemsAnswer(stores.BlockType->List(ctx))},
      {"/api/system-groups", itemsAnswer(stores.LoopGroup->List(ctx))},
      {"/api/device-templates", itemsAnswer(stores.DeviceTemplate->List(ctx))},
      {"/api/config-templates", itemsAnswer(stores.ConfigTemplate->List(ctx))},
      {"/api/firmware", firmwareAnswer({})},
      {"/api/firmware?type=MCU", firmwareAnswer({.Type = "MCU"})},
      {"/api/firmware?keyword=7", firmwareAnswer({.Keyword = "7"})},
      {"/api/model-groups", itemsAnswer(stores.ModelGroup->List(ctx))},
      {"/api/hotels/7/room-types/9/config/versions", versionsAnswer(7, 9)},
      {"/api/hotels/7/room-types/10/config/versions", versionsAnswer(7, 10)},
      {"/api/hotels/7/room-types/11/config/versions", versionsAnswer(7, 11)},
  };
  const Case pending[] = {
      {"/api/device-templates/pending", itemsAnswer(stores.DeviceTemplate->ListPending(ctx))},
      {"/api/config-templates/pending", itemsAnswer(stores.ConfigTemplate->ListPending(ctx))},
  };
  for (const Case& k : pending) {
    SCOPED_TRACE(k.target);
    apitest::Reply got = callAsAdmin("GET", k.target);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == k.want) << got.body.substr(0, 300) << "\n" << k.want.substr(0, 300);
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target);
    apitest::Reply got = call(k.target);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == k.want) << got.body.substr(0, 300) << "\n" << k.want.substr(0, 300);
    EXPECT_EQ(got.header("Content-Length"), std::to_string(k.want.size()));
    EXPECT_EQ(got.header("Content-Type"), "application/json; charset=utf-8");
  }
}

// A room's template library is answered from the library the store holds, written straight to
// text: the same bytes as the library's value written, for its save and its reads.
TEST_F(StreamedAnswersAPITest, TemplateLibraryIsTheAnswerBuiltWhole) {
  start({}, {});
  std::string large = R"({"customSceneTemplates":[)";
  for (int i = 0; i < 4000; ++i) {
    if (i > 0) large += ',';
    large += i % 9 == 0 ? "null"
                        : R"({"steps":[{"z":)" + *json::toText(bj::value(kHostile)) + R"(,"a":)" +
                              std::to_string(i) + R"(}],"name":"s)" + std::to_string(i) + R"("})";
  }
  large += R"(],"customActionGroups":[{"b":{"y":[],"x":{}},"a":null}]})";
  const std::string hostileText = *json::toText(bj::value(kHostile));
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"hostile texts", R"({"customSceneTemplates":[{)" + hostileText + ":" + hostileText +
                            R"(,"name":)" + hostileText + R"(,"a":[1,2.5e-9,{"é":1,"e":2}]},)" +
                            R"(null],"customActionGroups":[{"中":)" + hostileText + "}]}"},
      {"null lists", R"({"customSceneTemplates":null,"customActionGroups":null})"},
      {"one list", R"({"customActionGroups":[{"b":1,"a":2}]})"},
      {"empty library", "{}"},
      {"empty lists", R"({"customSceneTemplates":[],"customActionGroups":[]})"},
      {"large library", large},
  };
  const std::string room = "/api/hotels/3/room-types/4/config/templates";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::TemplateLibrary sent;
    ASSERT_TRUE(json::decodeBody(c.body, sent));
    const std::string want = wholeAnswer(toJson(sent));
    apitest::Reply saved = apitest::send(server->port(), "POST", room, c.body);
    EXPECT_EQ(saved.status, 200);
    EXPECT_TRUE(saved.body == want) << saved.body.substr(0, 300) << "\n" << want.substr(0, 300);
    apitest::Reply read = call(room);
    EXPECT_EQ(read.status, 200);
    EXPECT_TRUE(read.body == want) << read.body.substr(0, 300) << "\n" << want.substr(0, 300);
    EXPECT_EQ(read.header("Content-Length"), std::to_string(want.size()));
    EXPECT_EQ(read.header("Content-Type"), "application/json; charset=utf-8");
  }
  apitest::Reply never = call("/api/hotels/3/room-types/5/config/templates");
  EXPECT_EQ(never.status, 200);
  EXPECT_EQ(never.body, wholeAnswer(toJson(domain::TemplateLibrary{})));
}

// A library is bounded by the body limit and answered whole, but from the library the store
// holds and at its text's length: about the answer's size, not the copies and trees of before.
TEST_F(StreamedAnswersAPITest, TemplateLibraryAnswerCostsAboutItsText) {
  start({}, {});
  // An answer of about 24 MB, much of it escapes.
  std::string body = R"({"customSceneTemplates":[)";
  const std::string text = *json::toText(bj::value(std::string(1000, '<') + kHostile));
  for (int i = 0; i < 2000; ++i)
    body += (i > 0 ? "," : "") + (R"({"steps":[{"z":)" + text + R"(,"a":)" + std::to_string(i) +
                                  R"(}],"name":)" + text + "}");
  body += R"(],"customActionGroups":null})";
  const std::string room = "/api/hotels/3/room-types/4/config/templates";
  ASSERT_EQ(apitest::send(server->port(), "POST", room, body).status, 200);
  domain::TemplateLibrary sent;
  ASSERT_TRUE(json::decodeBody(body, sent));
  const std::string want = wholeAnswer(toJson(sent));
  body.clear();
  sent = {};
  ASSERT_GT(want.size(), std::size_t{10} << 20);
  std::string problem;
  const std::size_t growth =
      apitest::peakGrowth([&] { problem = compareStreamed(server->port(), room, want); });
  EXPECT_EQ(problem, "");
  // Built from a copy of the library and its value, the answer took more than three times its
  // size.
  EXPECT_LT(growth, want.size() * 2) << "peak grew by " << growth;
}

TEST_F(StreamedAnswersAPITest, LongListsAreWrittenWithBoundedMemory) {
  // About 12 MB of answer each, much of it escapes.
  std::vector<Term> model;
  for (int i = 1; i <= 600; ++i) model.push_back(termOf(i, "model", 5000));
  std::vector<domain::DeviceModel> models;
  for (int i = 1; i <= 120; ++i) models.push_back(modelOf(i, 70'000));
  start(model, models);
  // 28 versions of about 450 KB each.
  publish("/api/hotels/7/room-types/9/config", 28, 100, 2500);
  struct Case {
    std::string target;
    std::string want;
  };
  const Case cases[] = {
      {"/api/i18n/terms?version=-1", syncAnswer(model, 600)},
      {"/api/i18n/terms?page=1&pageSize=1000000", pageAnswer(model, 1, 1000000, 600, 0)},
      {"/api/models?page=1&pageSize=1000000", pageAnswer(models, 1, 1000000, 120)},
      {"/api/hotels/7/room-types/9/config/versions", versionsAnswer(7, 9)},
  };
  model.clear();
  models.clear();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target);
    ASSERT_GT(k.want.size(), std::size_t{10} << 20);
    std::string problem;
    const std::size_t growth =
        apitest::peakGrowth([&] { problem = compareStreamed(server->port(), k.target, k.want); });
    EXPECT_EQ(problem, "");
    // Built whole, the answer took several times its own size.
    EXPECT_LT(growth, std::size_t{8} << 20) << "peak grew by " << growth;
  }
}

TEST_F(StreamedAnswersAPITest, DeepStoredModelsAreExportedWithBoundedMemory) {
  // A model nested 2,000 deep, in the data file from elsewhere (no route stores one so deep):
  // its XML indents each level two spaces further, about 8 MB in all.
  constexpr int kDepth = 2000;
  std::string text = R"({"R":{"@k":)";
  json::writeString(text, kHostile);
  for (int i = 1; i < kDepth; ++i) text += R"(,"a":{"@k":"v")";
  text += ",\"#text\":";
  json::writeString(text, kHostile);
  text.append(kDepth + 1, '}');
  auto content = json::parse(text);
  ASSERT_TRUE(content) << content.error().message();
  domain::DeviceModel deep;
  deep.ModelID = "deep";
  deep.ModelType = "host";
  deep.ModelName = std::vector<std::string>{"深", ""};
  deep.ContentJSON = content->get_object();
  start({}, {deep});

  auto xml = modelxml::Serialize(*content);
  ASSERT_TRUE(xml) << xml.error().message();
  std::string wrapped = R"({"success":true,"data":{"xml":)";
  json::writeString(wrapped, *xml);
  wrapped += "}}\n";
  struct Case {
    std::string target;
    const std::string& want;
  } cases[] = {{"/api/models/deep/export", *xml}, {"/api/models/deep/xml", wrapped}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target);
    ASSERT_GT(k.want.size(), std::size_t{6} << 20);
    std::string problem;
    const std::size_t growth =
        apitest::peakGrowth([&] { problem = compareStreamed(server->port(), k.target, k.want); });
    EXPECT_EQ(problem, "");
    // Built whole, the answer took more than its own size.
    EXPECT_LT(growth, std::size_t{2} << 20) << "peak grew by " << growth;
  }
}

}  // namespace
