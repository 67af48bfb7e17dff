#include "internal/repository/pocketbase/superuser_token.h"

#include <gtest/gtest.h>

#include "support/pocketbase_stand_in.h"

namespace {

using namespace std::chrono_literals;
using pocketbase::WallClock;

TEST(SuperuserToken, ExpiryIsReadFromTheTokensPayload) {
  support::PocketBaseStandIn pb;
  auto before = WallClock::now();
  auto expiry = pocketbase::tokenExpiry(pb.superuserToken(3600s));
  ASSERT_TRUE(expiry.has_value());
  // The expiry is in whole seconds, so it can lie up to a second before `before + 3600s`.
  EXPECT_GE(*expiry, std::chrono::floor<std::chrono::seconds>(before) + 3600s);
  EXPECT_LE(*expiry, WallClock::now() + 3600s);
  // The last entry has three parts and a readable payload, but no expiry in it.
  for (const char* notJwt : {"", "abc", "a.b", "a.!!!.c", "a.e30.c" /* {} */}) {
    SCOPED_TRACE(notJwt);
    EXPECT_FALSE(pocketbase::tokenExpiry(notJwt).has_value());
  }
}

TEST(SuperuserToken, FixedTokenWarnsWhenEmptyExpiredOrExpiringWithin30Days) {
  support::PocketBaseStandIn pb;
  // Time passes between issuing and checking, so a token of exactly 86400s has just under a day
  // left and reads as 0 days and 23 hours. The extra 100s keeps the next one at 29.
  struct Case {
    std::string name, token, want;  // want: the start of the warning; empty for none
  } cases[] = {
      {"empty", "", "PB_TOKEN is empty"},
      {"blank", "  ", "PB_TOKEN is empty"},
      {"no expiry", "not-a-token", "PB_TOKEN is not a PocketBase token"},
      {"expired", pb.superuserToken(-2 * 86400s), "PB_TOKEN expired 2 day(s) ago"},
      {"one day", pb.superuserToken(86400s), "PB_TOKEN expires in 0 day(s) and 23 hour(s)"},
      {"29 days", pb.superuserToken(29 * 86400s + 100s), "PB_TOKEN expires in 29 day(s)"},
      {"31 days", pb.superuserToken(31 * 86400s), ""},
      {"a year", pb.superuserToken(365 * 86400s), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto warning = pocketbase::fixedTokenWarning(c.token, WallClock::now());
    if (c.want.empty()) {
      EXPECT_FALSE(warning.has_value()) << *warning;
    } else {
      ASSERT_TRUE(warning.has_value());
      EXPECT_TRUE(warning->starts_with(c.want)) << *warning;
    }
  }
}

}  // namespace
