#include <gtest/gtest.h>

#include "internal/repository/pocketbase/repository.h"
#include "support/pocketbase_stand_in.h"

namespace {

constexpr const char* kLoginPath = "/api/collections/_superusers/auth-with-password";

TEST(NewClient, StagingLogsInProductionUsesTheConfiguredTokenOnly) {
  struct Case {
    std::string env, token;
    std::vector<std::string> wantPaths;  // requests sent for one listing
    std::vector<std::string> wantAuth;   // their Authorization ("-" when absent)
    bool wantOk;
  } cases[] = {
      {"staging", "", {kLoginPath, "/api/collections/hotels/records"}, {"-", "pb-token"}, true},
      {"staging",
       "old",
       {"/api/collections/hotels/records", kLoginPath, "/api/collections/hotels/records"},
       {"old", "-", "pb-token"},
       true},
      {"production", "", {"/api/collections/hotels/records"}, {"-"}, false},
      {"production", "old", {"/api/collections/hotels/records"}, {"old"}, false},
      {"production", "pb-token", {"/api/collections/hotels/records"}, {"pb-token"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env + " token=" + c.token);
    support::PocketBaseStandIn pb;
    pb.requireToken("pb-token");
    pb.setSuperuser("root@example.com", "pw", "pb-token");
    config::Config cfg;
    cfg.Env = c.env;
    cfg.PocketBaseURL = pb.url() + "/";
    cfg.PocketBaseToken = c.token;
    cfg.PocketBaseAdminEmail = "root@example.com";
    cfg.PocketBaseAdminPassword = "pw";

    auto client = pocketbase::newClient(cfg);
    EXPECT_EQ(client->baseURL(), pb.url());
    EXPECT_EQ(client->ListAll(platform::Context(), "hotels", "").has_value(), c.wantOk);
    auto sent = pb.requests();
    ASSERT_EQ(sent.size(), c.wantPaths.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].path, c.wantPaths[i]);
      EXPECT_EQ(sent[i].hasAuthorization ? sent[i].authorization : "-", c.wantAuth[i]);
    }
  }
}

}  // namespace

namespace {

TEST(Assembly, BothBundlesHoldTheStoresOfThisBackEnd) {
  config::Config cfg;
  cfg.Env = "production";
  cfg.PocketBaseURL = "http://127.0.0.1:1";
  for (const auto& repo : {pocketbase::Repository(cfg), pocketbase::RelationalRepository(cfg)}) {
    EXPECT_TRUE(repo.Auth);
    EXPECT_TRUE(repo.Hotel);
    EXPECT_TRUE(repo.Captcha);
    EXPECT_TRUE(repo.Model);
    EXPECT_TRUE(repo.Term);
    EXPECT_TRUE(repo.Firmware);
    EXPECT_TRUE(repo.HostConfig);
    EXPECT_TRUE(repo.ModelGroup);
  }
}

}  // namespace
