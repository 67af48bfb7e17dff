// Memory that anonymous requests may take, measured in the running server: reads of rooms that
// were never written keep nothing, and an export whose XML would be huge is refused before it
// is built.

#include <gtest/gtest.h>

#include <filesystem>

#include "api/client.h"
#include "api/heap.h"
#include "internal/config/config.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "mock/temp_dir.h"

namespace {

using apitest::allocatedBytes;
using apitest::peakGrowth;

class LimitsAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.DataDir = dir.path();
    cfg.MaxBodyBytes = 1 << 20;
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }
  apitest::Reply call(const std::string& method, const std::string& target,
                      const std::string& body = "") {
    return apitest::send(server->port(), method, target, body);
  }

  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(LimitsAPITest, ReadsOfUnknownRoomsKeepNothing) {
  constexpr int kRooms = 500;
  auto readRooms = [&](int from) {
    for (int i = from; i < from + kRooms; ++i) {
      const std::string room = "/api/hotels/" + std::to_string(i) + "/room-types/7/config";
      ASSERT_EQ(call("GET", room).status, 200);
      ASSERT_EQ(call("GET", room + "/versions").status, 200);
      ASSERT_EQ(call("GET", room + "/templates").status, 200);
    }
  };
  readRooms(0);  // warms the server's own caches and pools
  const std::size_t before = allocatedBytes();
  readRooms(100000);
  const std::size_t after = allocatedBytes();
  // A room kept per read would take a few kilobytes each: megabytes for these.
  EXPECT_LT(after, before + 1'000'000) << "grew by " << after - before;

  // A write still seeds the room, and the read after it sees the write.
  const std::string room = "/api/hotels/1/room-types/7/config";
  ASSERT_EQ(call("POST", room + "/publish", R"({"baseVersion":0})").status, 200);
  EXPECT_NE(call("GET", room).body.find(R"("version":1)"), std::string::npos);
}

// contentJson nested `depth` levels deep: {"R":{"a":{"a":..."x"}}}.
std::string nestedContent(int depth) {
  std::string content = R"({"R":)";
  for (int i = 1; i < depth; ++i) content += R"({"a":)";
  content += R"("x")";
  content.append(static_cast<std::size_t>(depth), '}');
  return content;
}

// A base-class model file whose elements nest `depth` deep.
std::string nestedModelFile(int depth) {
  std::string xml = R"(<DeviceObjects><DeviceClass Desc=\"甲\"/><DeviceClass>)";
  for (int i = 2; i < depth; ++i) xml += "<a>";
  xml += "乙";
  for (int i = 2; i < depth; ++i) xml += "</a>";
  return xml + "</DeviceClass></DeviceObjects>";
}

TEST_F(LimitsAPITest, ModelsNestedTooDeepAreRefused) {
  ASSERT_EQ(call("POST", "/api/models", R"({"modelId":"m-deep","contentJson":{}})").status, 200);
  const std::string tooDeep =
      R"({"success":false,"code":"BAD_REQUEST","message":"模型内容嵌套过深（最多65层）"})"
      "\n";
  const std::string xmlTooDeep =
      R"({"success":false,"code":"MODEL_PARSE_FAILED","message":"ParseError: XML解析失败: )";
  struct Case {
    const char* name;
    std::string method, target, body;
    long status;
    std::string bodyStart;  // of the answer, when refused
  } cases[] = {
      {"create at the limit", "POST", "/api/models", R"({"contentJson":)" + nestedContent(65) + "}",
       200, ""},
      {"create", "POST", "/api/models", R"({"contentJson":)" + nestedContent(66) + "}", 400,
       tooDeep},
      {"create, lists", "POST", "/api/models",
       R"({"contentJson":{"R":)" + std::string(65, '[') + std::string(65, ']') + "}}", 400,
       tooDeep},
      {"update at the limit", "PUT", "/api/models/m-deep",
       R"({"contentJson":)" + nestedContent(65) + "}", 200, ""},
      {"update", "PUT", "/api/models/m-deep", R"({"contentJson":)" + nestedContent(66) + "}", 400,
       tooDeep},
      {"prepare at the limit", "POST", "/api/models/import/prepare",
       R"({"xml":")" + nestedModelFile(32) + "\"}", 200, ""},
      {"prepare", "POST", "/api/models/import/prepare", R"({"xml":")" + nestedModelFile(33) + "\"}",
       400, xmlTooDeep},
      {"match", "POST", "/api/models/import/match", R"({"xml":")" + nestedModelFile(33) + "\"}",
       400, xmlTooDeep},
      {"publish", "POST", "/api/models/import/publish", R"({"xml":")" + nestedModelFile(33) + "\"}",
       400, xmlTooDeep},
      {"publish at the limit", "POST", "/api/models/import/publish",
       R"({"xml":")" + nestedModelFile(32) + "\"}", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
    if (c.status == 200) continue;
    EXPECT_TRUE(r.body.starts_with(c.bodyStart)) << r.body;
    if (c.bodyStart == xmlTooDeep) {
      EXPECT_NE(r.body.find("元素嵌套超过32层"), std::string::npos);
    }
  }
  // Nothing refused was stored.
  EXPECT_EQ(call("GET", "/api/models/m-deep").body.find(nestedContent(66)), std::string::npos);
}

TEST_F(LimitsAPITest, AnExportThatWouldPassTheLimitIsRefusedWithBoundedMemory) {
  // 9,000 levels of a few bytes each, in the data file from elsewhere: its XML indents each
  // level two spaces further, about 160 MB in all.
  testutil::writeFile(
      std::filesystem::path(dir.path()) / "models.json",
      R"([{"modelId":"deep","modelType":"host","contentJson":)" + nestedContent(9000) + "}]");
  apitest::Reply exported;
  std::size_t growth = peakGrowth([&] { exported = call("GET", "/api/models/deep/export"); });
  EXPECT_EQ(exported.status, 404);
  EXPECT_LT(growth, std::size_t{8} << 20) << "peak grew by " << growth;
  EXPECT_EQ(call("GET", "/api/models/deep/xml").status, 404);
}

TEST_F(LimitsAPITest, AMatchThatWouldPassTheLimitIsRefusedWithBoundedMemory) {
  // 30,000 empty elements 31 levels down: about 120 KB posted, about 2 MB once rewritten.
  std::string xml;
  for (int i = 0; i < 31; ++i) xml += "<a>";
  for (int i = 0; i < 30000; ++i) xml += "<b/>";
  for (int i = 0; i < 31; ++i) xml += "</a>";
  apitest::Reply matched;
  std::size_t growth = peakGrowth(
      [&] { matched = call("POST", "/api/models/import/match", R"({"xml":")" + xml + "\"}"); });
  EXPECT_EQ(matched.status, 400);
  EXPECT_EQ(matched.body,
            R"({"success":false,"code":"MODEL_PARSE_FAILED","message":"ParseError: 模型文档过大"})"
            "\n");
  EXPECT_LT(growth, std::size_t{64} << 20) << "peak grew by " << growth;
}

}  // namespace
