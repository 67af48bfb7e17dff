/*
 * Checks that logins are refused after too many failures, first on the throttle alone and then
 * through the login service. An attempt is counted as a failure when it is admitted; Succeeded or
 * Abandoned corrects the count afterwards, so simultaneous attempts cannot slip past the limit. A
 * zero wait means admitted, and anything else is the time left. The throttle tests move a clock
 * member by hand instead of sleeping, while the service tests count how often the account store is
 * asked.
 */
#include "internal/service/login_throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/repository/auth_repository.h"
#include "internal/repository/pocketbase/captcha_store.h"
#include "internal/service/auth_service.h"

namespace {

using service::LoginThrottle;
using std::chrono::minutes;
using std::chrono::seconds;

// A throttle of 3 failures in 15 minutes on a clock the test moves.
struct LoginThrottleTest : ::testing::Test {
  // The throttle reads this member through the captured pointer, so adding to it moves the
  // throttle's time.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  // The settings are failures per user and client, the window, and the number of entries held.
  // Some tests add a fourth, the failures allowed per client address.
  LoginThrottle throttle{{3, minutes(15), 100}, [this] { return now; }};

  // Admitting is enough to record a failure, because the attempt stays counted until somebody
  // reports otherwise. A failed ASSERT leaves only this helper, not the calling test.
  void fail(const char* user, const char* client, int times) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(throttle.Admit(user, client), seconds(0));
  }
};

TEST_F(LoginThrottleTest, RefusesThePairAfterTheLimitUntilTheWindowPasses) {
  fail("admin", "10.0.0.1", 3);
  now += seconds(10);
  EXPECT_EQ(throttle.Admit("admin", "10.0.0.1"), minutes(15) - seconds(10));
  EXPECT_EQ(throttle.RetryAfter("admin", "10.0.0.1"), minutes(15) - seconds(10));
  // Refused attempts are not counted: the wait does not grow.
  now += minutes(14) + seconds(49) + std::chrono::milliseconds(500);
  // At 14 minutes 59.5 seconds half a second is left, which is reported as one whole second; half
  // a second later the pair is admitted.
  EXPECT_EQ(throttle.Admit("admin", "10.0.0.1"), seconds(1));  // rounded up
  now += std::chrono::milliseconds(500);
  EXPECT_EQ(throttle.Admit("admin", "10.0.0.1"), seconds(0));
  EXPECT_EQ(throttle.RetryAfter("admin", "10.0.0.1"), seconds(0));
}

TEST_F(LoginThrottleTest, OtherPairsAreNotTouched) {
  fail("admin", "10.0.0.1", 3);
  struct Case {
    const char* user;
    const char* client;
    bool refused;
  } cases[] = {
      {"admin", "10.0.0.1", true},  {"admin", "10.0.0.2", false},  // the same user from elsewhere
      {"demo", "10.0.0.1", false},  // another user from the same address
      {"Admin", "10.0.0.1", false}, {"admin", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.client);
    // RetryAfter only asks and adds no attempt, so the order of the cases does not matter. "Admin"
    // being free shows that names are compared with their case.
    EXPECT_EQ(throttle.RetryAfter(c.user, c.client) > seconds(0), c.refused);
  }
}

TEST_F(LoginThrottleTest, FailuresCountWithinTheWindowOfTheFirst) {
  fail("admin", "a", 2);
  now += minutes(15);  // the window of the first two has passed
  // Four failures in total, but the first two have expired, so only two count and one more is
  // needed to reach the limit.
  fail("admin", "a", 2);
  EXPECT_EQ(throttle.RetryAfter("admin", "a"), seconds(0));
  fail("admin", "a", 1);
  EXPECT_EQ(throttle.RetryAfter("admin", "a"), minutes(15));
}

TEST_F(LoginThrottleTest, SuccessAndAbandonedAttempts) {
  fail("admin", "a", 2);
  throttle.Succeeded("admin", "a");
  fail("admin", "a", 2);  // counting starts afresh
  EXPECT_EQ(throttle.RetryAfter("admin", "a"), seconds(0));
  // Takes back one attempt, leaving 1 of 2. The next failure makes 2, still below the limit, and
  // the one after it makes 3 and is refused.
  throttle.Abandoned("admin", "a");  // the second of these reached no verdict
  fail("admin", "a", 1);
  EXPECT_EQ(throttle.RetryAfter("admin", "a"), seconds(0));
  fail("admin", "a", 1);
  EXPECT_GT(throttle.RetryAfter("admin", "a"), seconds(0));
}

TEST_F(LoginThrottleTest, ZeroLimitNeverRefuses) {
  LoginThrottle off({0, minutes(15), 100}, [this] { return now; });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(off.Admit("admin", "a"), seconds(0));
  // With a limit of zero the attempts are not even stored, so the table stays empty.
  EXPECT_EQ(off.size(), 0u);
}

TEST_F(LoginThrottleTest, HoldsAtMostItsCapacity) {
  LoginThrottle small({3, minutes(15), 2}, [this] { return now; });
  for (int i = 0; i < 3; ++i) ASSERT_EQ(small.Admit("admin", "a"), seconds(0));
  // The returned waits are ignored, since only the table's size matters here: a thousand further
  // pairs must not push it beyond two.
  for (int i = 0; i < 1000; ++i) small.Admit("user" + std::to_string(i), "b");
  EXPECT_EQ(small.size(), 2u);
  // A long user name takes no more room than a short one: it is held as a digest.
  small.Admit(std::string(1 << 20, 'x'), "c");
  EXPECT_EQ(small.size(), 2u);
}

TEST_F(LoginThrottleTest, FloodsOfOtherNamesDoNotReopenARefusedPair) {
  struct Case {
    const char* name;
    bool oneAddress;  // the flood comes from the refused pair's address, else from many
  } cases[] = {{"one address", true}, {"many addresses", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table holds 100 entries, far fewer than the 10000 names to come, so entries must give
    // way, but not the refused one. The second case gives each name an address of its own: 50
    // values of i / 200 times 200 of i % 200.
    LoginThrottle small({3, minutes(15), 100, 50}, [this] { return now; });
    for (int i = 0; i < 3; ++i) ASSERT_EQ(small.Admit("admin", "10.0.0.1"), seconds(0));
    for (int i = 0; i < 10000; ++i)
      small.Admit("user" + std::to_string(i),
                  c.oneAddress ? "10.0.0.1"
                               : "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200));
    EXPECT_LE(small.size(), 100u);
    EXPECT_EQ(small.Admit("admin", "10.0.0.1"), minutes(15));
    now += minutes(15);
    EXPECT_EQ(small.Admit("admin", "10.0.0.1"), seconds(0));
    // Puts the clock back so that both cases run from the same instant.
    now -= minutes(15);
  }
}

TEST_F(LoginThrottleTest, FailuresCountPerAddressAcrossUserNames) {
  LoginThrottle perClient({3, minutes(15), 100, 4}, [this] { return now; });
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(perClient.Admit("user" + std::to_string(i), "10.0.0.1"), seconds(0));
  now += seconds(5);
  // No user name here is near its own limit of 3; it is the address's four failures that refuse a
  // name not tried before.
  EXPECT_EQ(perClient.Admit("demo", "10.0.0.1"), minutes(15) - seconds(5));
  EXPECT_EQ(perClient.RetryAfter("anyone", "10.0.0.1"), minutes(15) - seconds(5));
  EXPECT_EQ(perClient.Admit("demo", "10.0.0.2"), seconds(0));  // other addresses go on
  // A success is no failure, but forgets none of the address's failures either.
  LoginThrottle again({3, minutes(15), 100, 2}, [this] { return now; });
  ASSERT_EQ(again.Admit("x", "a"), seconds(0));
  ASSERT_EQ(again.Admit("demo", "a"), seconds(0));
  // Trace with a limit of 2: "x" makes 1, "demo" makes 2, the success takes back its own and
  // leaves 1, "y" makes 2, "z" is refused. Were the address cleared, one working account could
  // reset its count at will.
  again.Succeeded("demo", "a");
  ASSERT_EQ(again.Admit("y", "a"), seconds(0));
  EXPECT_GT(again.Admit("z", "a"), seconds(0));
}

TEST_F(LoginThrottleTest, ATableFullOfRefusedPairsRefusesNewOnes) {
  // A single failure already refuses the pair, two entries fill the table, and the final 0
  // switches off the limit per address, which would otherwise interfere as all three share one.
  LoginThrottle small({1, minutes(15), 2, 0}, [this] { return now; });
  ASSERT_EQ(small.Admit("a", "1"), seconds(0));
  now += minutes(1);
  ASSERT_EQ(small.Admit("b", "1"), seconds(0));
  EXPECT_EQ(small.Admit("c", "1"), minutes(14));  // until the first refusal ends
  EXPECT_EQ(small.size(), 2u);
  now += minutes(14);
  EXPECT_EQ(small.Admit("c", "1"), seconds(0));  // "a" may go now
  // The failure of "b" came a minute after that of "a", so its window has one minute left and its
  // entry has to survive the arrival of "c".
  EXPECT_GT(small.RetryAfter("b", "1"), seconds(0));
}

TEST_F(LoginThrottleTest, ConcurrentAttemptsCannotPassTheLimitTogether) {
  std::atomic<int> admitted = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      // Checking and counting have to be one step inside Admit. If they were separate, several of
      // the 16 threads could see a free place at once and more than 3 would pass.
      if (throttle.Admit("admin", "a") == seconds(0)) ++admitted;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(admitted.load(), 3);
}

// The login service with a throttle in front of its account store.
class CountingAccounts : public repository::AuthRepository {
 public:
  platform::Result<domain::LoginResult> Login(const platform::Context&, std::string_view user,
                                              std::string_view password) override {
    // Counted before any outcome is decided, so the number says how often a password got as far as
    // the account store.
    ++calls;
    // An error other than ErrLoginRefused, standing for a store that could not reach a verdict on
    // the password.
    if (broken) return platform::fail("hotel data unreadable");
    if (password != "right") return platform::fail(repository::ErrLoginRefused);
    domain::LoginResult r;
    r.UserInfo.UserName = std::string(user);
    return r;
  }
  int calls = 0;
  bool broken = false;
};

struct ThrottledLoginTest : ::testing::Test {
  platform::Time clock = platform::Time::fromUnixNanos(1'700'000'000'000'000'000);
  platform::Context ctx;
  std::shared_ptr<CountingAccounts> accounts = std::make_shared<CountingAccounts>();
  std::shared_ptr<pocketbase::captchaStore> captchas =
      std::make_shared<pocketbase::captchaStore>(500, [this] { return clock; });
  // The limit is two failures here. The throttle is built without the test's clock, which drives
  // only the captchas and the service.
  service::AuthService svc{
      accounts, captchas, [this] { return clock; },
      std::make_shared<LoginThrottle>(LoginThrottle::Settings{2, minutes(15), 100})};
  int next = 0;

  platform::Result<domain::LoginResult> login(const char* password,
                                              const char* client = "10.0.0.1") {
    // Every login gets a fresh captcha with the matching answer, so a refusal in these tests never
    // comes from the captcha.
    std::string id = "c" + std::to_string(++next);
    EXPECT_TRUE(captchas->Save(ctx, {id, "AB2Z", "<svg/>", clock.add(seconds(120))}).has_value());
    return svc.Login(ctx, "admin", password, id, "AB2Z", client);
  }
};

TEST_F(ThrottledLoginTest, PasswordIsNotCheckedWhileRefused) {
  EXPECT_TRUE(login("wrong").error().is(service::ErrAuthFailed));
  EXPECT_TRUE(login("wrong").error().is(service::ErrAuthFailed));
  auto refused = login("right");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is(service::ErrLoginThrottled));
  // Still two after three logins: the refused one was stopped before the store, even though its
  // password was right.
  EXPECT_EQ(accounts->calls, 2);
  EXPECT_EQ(svc.RetryAfter("admin", "10.0.0.1"), minutes(15));
  EXPECT_TRUE(login("right", "10.0.0.2").has_value());  // the same user from elsewhere
}

TEST_F(ThrottledLoginTest, CaptchaAndBackendFailuresAreNotCounted) {
  for (int i = 0; i < 3; ++i) {
    std::string id = "bad" + std::to_string(i);
    ASSERT_TRUE(captchas->Save(ctx, {id, "AB2Z", "<svg/>", clock.add(seconds(120))}).has_value());
    // The code sent differs from the saved one. Three such attempts exceed the limit of two, yet
    // the later logins go through, so none was counted.
    EXPECT_TRUE(svc.Login(ctx, "admin", "wrong", id, "ZZZZ", "10.0.0.1")
                    .error()
                    .is(service::ErrCaptchaMismatch));
  }
  accounts->broken = true;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(login("right").error().is(service::ErrLoginThrottled));
  accounts->broken = false;
  EXPECT_TRUE(login("wrong").error().is(service::ErrAuthFailed));
  // Had a single one of the six earlier attempts been counted, the wrong password above would have
  // reached the limit and this login would be refused.
  EXPECT_TRUE(login("right").has_value());  // and the success clears that failure
  EXPECT_TRUE(login("wrong").error().is(service::ErrAuthFailed));
  EXPECT_TRUE(login("wrong").error().is(service::ErrAuthFailed));
  // After the success it again takes two wrong passwords to get here; with the earlier failure
  // still counted, the second of them would already have been throttled.
  EXPECT_TRUE(login("right").error().is(service::ErrLoginThrottled));
}

}  // namespace
