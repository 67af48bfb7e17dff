// Memory that anonymous requests may take, measured in the running server: reads of rooms that
// were never written keep nothing, and an export whose XML would be huge is refused before it
// is built.

#include <gtest/gtest.h>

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

TEST_F(LimitsAPITest, AnExportThatWouldPassTheLimitIsRefusedWithBoundedMemory) {
  // 9,000 levels of a few bytes each: its XML indents each level two spaces further, about
  // 160 MB in all.
  constexpr int kDepth = 9000;
  std::string content = R"({"R":)";
  for (int i = 0; i < kDepth; ++i) content += R"({"a":)";
  content += R"("x")";
  content.append(kDepth, '}');
  content += "}";
  auto created = call("POST", "/api/models",
                      R"({"modelId":"deep","modelType":"host","contentJson":)" + content + "}");
  ASSERT_EQ(created.status, 200) << created.body.substr(0, 300);

  apitest::Reply exported;
  std::size_t growth = peakGrowth([&] { exported = call("GET", "/api/models/deep/export"); });
  EXPECT_EQ(exported.status, 404);
  EXPECT_LT(growth, std::size_t{64} << 20) << "peak grew by " << growth;
  EXPECT_EQ(call("GET", "/api/models/deep/xml").status, 404);
}

TEST_F(LimitsAPITest, AMatchThatWouldPassTheLimitIsRefusedWithBoundedMemory) {
  // A file of 9,000 nested elements: about 90 KB posted, about 160 MB once rewritten.
  constexpr int kDepth = 9000;
  std::string xml;
  for (int i = 0; i < kDepth; ++i) xml += "<a>";
  xml += "x";
  for (int i = 0; i < kDepth; ++i) xml += "</a>";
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
