/*
 * Checks logins of the development store against a small hotel file in a temporary directory. The
 * fixture writes that file before each test, and the tests then build repositories with the
 * passwords of the two accounts. A good login yields a token, the user's details and the hotel
 * data read from the file. Refusals have to carry ErrLoginRefused, while a cancelled request or a
 * file that does not decode must not, so that a caller can tell a wrong password from a failing
 * store.
 */
#include "internal/repository/mock/auth_repository.h"

#include <gtest/gtest.h>

#include "mock/temp_dir.h"

namespace {

using testutil::TempDir;
using testutil::writeFile;

// Written without spaces because the login result is turned back into text and compared with this
// string; other spacing or key order would fail there.
const char* kHotels = R"([{"GroupName":"东区","Hotels":[{"HotelId":1,"HotelName":"A"}]}])";

class MockAuthRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir / "hotels.json", kHotels); }
  TempDir dir;
  platform::Context ctx;
};

TEST_F(MockAuthRepositoryTest, DevelopmentAccounts) {
  mock::AuthRepository repo(dir.path(), "admin-pw", "demo-pw");
  struct Case {
    const char* user;
    const char* password;
    const char* nameCn;
  } cases[] = {{"admin", "admin-pw", "管理员"}, {"demo", "demo-pw", "演示用户"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    auto r = repo.Login(ctx, c.user, c.password);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The token is fixed by the user name, for example mock-token-demo.
    EXPECT_EQ(r->Token, std::string("mock-token-") + c.user);
    EXPECT_EQ(platform::json::toText(toJson(r->UserInfo)).value(),
              std::string(R"({"UserName":")") + c.user + R"(","UserNameCn":")" + c.nameCn +
                  R"(","Role":"管理员"})");
    EXPECT_EQ(platform::json::toText(platform::json::toValue(r->HotelData)).value(), kHotels);
  }
}

TEST_F(MockAuthRepositoryTest, RefusedLogins) {
  // The empty second password switches the demo account off, so even a login with an empty
  // password is refused.
  mock::AuthRepository repo(dir.path(), "admin-pw", "");
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {
      {"admin", "wrong"},    {"admin", "admin-pw "}, {"admin", "ADMIN-PW"},
      {"Admin", "admin-pw"}, {"demo", ""},  // an empty setting disables the account
      {"demo", "admin-pw"},                 // passwords belong to their account
      {"nobody", ""},        {"nobody", "admin-pw"}, {"", "admin-pw"},
  };
  // Unknown user, wrong password and disabled account give the same error and text, so the answer
  // does not tell which accounts exist.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    auto r = repo.Login(ctx, c.user, c.password);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(repository::ErrLoginRefused));
    EXPECT_EQ(r.error().message(), "auth: invalid username or password");
  }
}

TEST_F(MockAuthRepositoryTest, StoreFailuresAreNotRefusals) {
  platform::Context cancelled;
  cancelled.cancel();
  mock::AuthRepository repo(dir.path(), "admin-pw", "demo-pw");
  // The credentials are correct, which leaves the cancelled context as the only reason to fail.
  auto r = repo.Login(cancelled, "admin", "admin-pw");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "auth.login: context canceled");
  EXPECT_FALSE(r.error().is(repository::ErrLoginRefused));

  // A hotel file that does not decode is a failure of the store, not a wrong password.
  TempDir broken;
  writeFile(broken / "hotels.json", "{not json");
  mock::AuthRepository bad(broken.path(), "admin-pw", "demo-pw");
  // A correct password is needed to get as far as the broken file; with a wrong one the login ends
  // in a refusal, as below.
  auto b = bad.Login(ctx, "admin", "admin-pw");
  ASSERT_FALSE(b.has_value());
  EXPECT_FALSE(b.error().is(repository::ErrLoginRefused));
  // The password is checked before the file is read.
  auto refused = bad.Login(ctx, "admin", "nope");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is(repository::ErrLoginRefused));
}

}  // namespace
