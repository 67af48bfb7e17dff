/*
 * Checks login with the development accounts: a matching name and password gives a token, user
 * details and the hotels read from PocketBase, arranged by group. The environment and the password
 * are judged before the hotels are read, so a refusal sends no request, while a failed hotel read
 * gives an error that is not a refusal. The tests build the repository through store(), which
 * varies the environment and the admin password.
 */
#include "internal/repository/pocketbase/auth_repository.h"

#include <gtest/gtest.h>

#include "internal/platform/json.h"
#include "internal/repository/pocketbase/hotel_repository.h"
#include "support/pocketbase_stand_in.h"

namespace {

class AuthRepositoryTest : public ::testing::Test {
 protected:
  // One hotel is enough to show the nesting of hotels under their group in the login answer.
  void SetUp() override {
    pb.seed("hotels", {{"hotel_id", 1001}, {"hotel_name", "西湖店"}, {"group_name", "湖畔"}});
  }

  // Builds a repository with its own client on the fixture's server; the demo password is fixed at
  // demo-pw.
  pocketbase::authRepository store(bool production, std::string adminPassword = "admin-pw") {
    auto client = std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
    return pocketbase::authRepository(std::make_shared<pocketbase::hotelRepository>(client),
                                      production, std::move(adminPassword), "demo-pw");
  }

  support::PocketBaseStandIn pb;
  platform::Context ctx;
};

TEST_F(AuthRepositoryTest, DevelopmentAccountsWithPocketBaseHotels) {
  struct Case {
    std::string user, password, want;
  } cases[] = {
      {"admin", "admin-pw",
       R"({"Token":"pb-token-admin","Userinfo":{"UserName":"admin","UserNameCn":"管理员",)"
       R"("UserNameEn":"Administrator","Role":"管理员"},)"
       R"("HotelData":[{"GroupName":"湖畔","Hotels":[{"HotelId":1001,"HotelName":"西湖店"}]}]})"},
      {"demo", "demo-pw",
       R"({"Token":"pb-token-demo","Userinfo":{"UserName":"demo","UserNameCn":"演示用户",)"
       R"("UserNameEn":"Demo User","Role":"管理员"},)"
       R"("HotelData":[{"GroupName":"湖畔","Hotels":[{"HotelId":1001,"HotelName":"西湖店"}]}]})"},
  };
  // One repository serves both logins, and each must send its own hotel request, so the list is
  // not kept between them.
  auto auth = store(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    pb.clearRequests();
    auto result = auth.Login(ctx, c.user, c.password);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*platform::json::toText(toJson(*result)), c.want);
    ASSERT_EQ(pb.requests().size(), 1u);
    EXPECT_EQ(pb.requests()[0].target(),
              "/api/collections/hotels/records?page=1&perPage=1000&sort=%40rowid");
  }
}

TEST_F(AuthRepositoryTest, RefusalsSendNothing) {
  // demo-pw is a valid password, but of the other account. An empty admin setting refuses even an
  // equally empty password. In production the right password is refused too, with a message of its
  // own.
  struct Case {
    std::string name;
    bool production;
    std::string adminSetting, user, password, want;
  } cases[] = {
      {"wrong password", false, "admin-pw", "admin", "demo-pw",
       "auth: invalid username or password"},
      {"unknown user", false, "admin-pw", "root", "admin-pw", "auth: invalid username or password"},
      {"case differs", false, "admin-pw", "Admin", "admin-pw",
       "auth: invalid username or password"},
      {"empty setting", false, "", "admin", "", "auth: invalid username or password"},
      {"production", true, "admin-pw", "admin", "admin-pw",
       "auth: development accounts are disabled in production environment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pb.clearRequests();
    auto result = store(c.production, c.adminSetting).Login(ctx, c.user, c.password);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.want);
    // Both refusal messages belong to one condition, so a caller can test for it without reading
    // the text.
    EXPECT_TRUE(result.error().is(repository::ErrLoginRefused));
    EXPECT_TRUE(pb.requests().empty());
  }
}

// Hotels that cannot be read are a failure of the store, not a refused password.
TEST_F(AuthRepositoryTest, HotelFailureIsNoRefusal) {
  pb.failList("hotels", 500);
  // The name and password are right here, so the failure comes from the hotels alone.
  auto result = store(false).Login(ctx, "admin", "admin-pw");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "auth: load hotels: pocketbase: GET "
            "/api/collections/hotels/records?page=1&perPage=1000&sort=%40rowid "
            "-> 500: " +
                support::PocketBaseStandIn::errorBody(500));
  EXPECT_FALSE(result.error().is(repository::ErrLoginRefused));
}

}  // namespace
