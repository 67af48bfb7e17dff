#include <gtest/gtest.h>

#include "internal/repository/pocketbase/repository.h"
#include "support/pocketbase_stand_in.h"

namespace {

constexpr const char* kLoginPath = "/api/collections/_superusers/auth-with-password";

TEST(NewClient, StagingLogsInProductionUsesTheConfiguredTokenOnly) {
  // Tokens: "" none, "old" one PocketBase does not accept, "valid" a superuser token it does.
  struct Case {
    std::string env, token;
    std::vector<std::string> wantPaths;  // requests sent for one listing
    std::vector<std::string> wantAuth;   // their Authorization: "-" absent, "new" the login's
    bool wantOk;
  } cases[] = {
      {"staging", "", {kLoginPath, "/api/collections/hotels/records"}, {"-", "new"}, true},
      {"staging",
       "old",
       {"/api/collections/hotels/records", kLoginPath, "/api/collections/hotels/records"},
       {"old", "-", "new"},
       true},
      {"production", "", {"/api/collections/hotels/records"}, {"-"}, false},
      {"production", "old", {"/api/collections/hotels/records"}, {"old"}, false},
      {"production", "valid", {"/api/collections/hotels/records"}, {"valid"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env + " token=" + c.token);
    support::PocketBaseStandIn pb;
    pb.setSuperuser("root@example.com", "pw");
    // The server issues the real token at run time, so the table can only name it; in the other
    // cases this stays empty.
    const std::string valid = c.token == "valid" ? pb.superuserToken() : "";
    config::Config cfg;
    cfg.Env = c.env;
    // The added slash must be gone from baseURL() below.
    cfg.PocketBaseURL = pb.url() + "/";
    cfg.PocketBaseToken = valid.empty() ? c.token : valid;
    cfg.PocketBaseAdminEmail = "root@example.com";
    cfg.PocketBaseAdminPassword = "pw";

    auto client = pocketbase::newClient(cfg);
    EXPECT_EQ(client->baseURL(), pb.url());
    // With "old" in staging this one call accounts for three requests: the refused listing, the
    // login, the listing again.
    EXPECT_EQ(client->ListAll(platform::Context(), "hotels", "").has_value(), c.wantOk);
    auto sent = pb.requests();
    // Stops here on a mismatch, because the loop indexes the expected lists by the position in
    // sent.
    ASSERT_EQ(sent.size(), c.wantPaths.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].path, c.wantPaths[i]);
      // Any value that is neither the configured nor the issued token counts as "new".
      std::string auth = !sent[i].hasAuthorization          ? "-"
                         : sent[i].authorization == c.token ? c.token
                         : sent[i].authorization == valid   ? "valid"
                                                            : "new";
      EXPECT_EQ(auth, c.wantAuth[i]);
    }
  }
}

}  // namespace

namespace {

TEST(Assembly, BothBundlesHoldTheStoresOfThisBackEnd) {
  config::Config cfg;
  cfg.Env = "production";
  // Production without a token sends no login, as the cases above show.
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
