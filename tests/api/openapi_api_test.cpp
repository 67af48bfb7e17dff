// The open routes that describe the server, through the running server: the API description,
// byte for byte the api/openapi.json of the source tree it was built from, and health.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "mock/temp_dir.h"

namespace {

TEST(OpenAPIAPITest, DescriptionAndHealthAreOpen) {
  testutil::TempDir dir;
  config::Config cfg;
  cfg.DataDir = dir.path();
  server::Server srv(router::New(cfg, mock::Repository(cfg)));
  ASSERT_TRUE(srv.listen("127.0.0.1:0"));
  srv.start();

  // The tests run in the source tree.
  std::ifstream file("api/openapi.json", std::ios::binary);
  ASSERT_TRUE(file) << "api/openapi.json not found from " << std::filesystem::current_path();
  std::stringstream source;
  source << file.rdbuf();

  auto doc = apitest::send(srv.port(), "GET", "/api/openapi.json");
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(doc.body == source.str()) << "the served document differs from api/openapi.json";

  auto health = apitest::send(srv.port(), "GET", "/api/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "{\"env\":\"development\",\"status\":\"ok\"}\n");
}

}  // namespace
