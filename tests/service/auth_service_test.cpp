/*
 * Drives AuthService::Login over a scripted account store and the PocketBase-mode captcha store,
 * checking which error wins, whether the captcha is used up and how often the accounts are asked.
 * A test issues a captcha, logs in, then reads the result, the store and the call counter. The
 * store and the service read one shared clock that stands still, so expiry depends only on the
 * lifetime given to the captcha. The last test races many threads for a single captcha.
 */
#include "internal/service/auth_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/repository/pocketbase/captcha_store.h"

namespace {

using service::AuthService;
using std::chrono::seconds;

// An account store that answers with a fixed outcome and counts its calls.
class FakeAccounts : public repository::AuthRepository {
 public:
  // Counts the call before looking at `outcome`, so refused and failed logins count too. The
  // password is ignored: a row's refusal comes from `outcome`, not from the text typed.
  platform::Result<domain::LoginResult> Login(const platform::Context&, std::string_view user,
                                              std::string_view) override {
    ++calls;
    if (outcome) return platform::fail(*outcome);
    domain::LoginResult r;
    r.Token = "store-token";
    r.UserInfo.UserName = std::string(user);
    return r;
  }
  std::optional<platform::Error> outcome;
  // Atomic because the concurrency test may reach Login from several threads at once.
  std::atomic<int> calls = 0;
};

// A captcha store that always fails.
class BrokenCaptchas : public repository::CaptchaStore {
 public:
  platform::Status Save(const platform::Context&, const domain::Captcha&) override { return {}; }
  // Answers with an error rather than an empty optional, which would mean an unknown captcha.
  platform::Result<std::optional<domain::Captcha>> GetAndDelete(const platform::Context&,
                                                                std::string_view) override {
    return platform::fail("captcha store down");
  }
};

struct AuthServiceTest : ::testing::Test {
  platform::Time now = platform::Time::fromUnixNanos(1'700'000'000'000'000'000);
  platform::Context ctx;
  std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
  // The PocketBase-mode store hands out expired captchas, so the service must judge expiry.
  std::shared_ptr<pocketbase::captchaStore> captchas =
      std::make_shared<pocketbase::captchaStore>(500, [this] { return now; });
  // Must stay below `accounts` and `captchas`: members are initialised in declaration order and
  // this one is built from both.
  AuthService svc{accounts, captchas, [this] { return now; }};

  // A negative `ttl` stores a captcha that has already expired.
  void issue(const std::string& id, seconds ttl = seconds(120)) {
    ASSERT_TRUE(captchas->Save(ctx, {id, "AB2Z", "<svg/>", now.add(ttl)}).has_value());
  }
  // The store's only read also deletes, so a captcha that is found is saved again and the check
  // leaves the store as it was.
  bool held(const std::string& id) {
    auto got = captchas->GetAndDelete(ctx, id);
    if (!got || !got->has_value()) return false;
    EXPECT_TRUE(captchas->Save(ctx, **got).has_value());
    return true;
  }
};

TEST_F(AuthServiceTest, Success) {
  issue("c1");
  auto r = svc.Login(ctx, "admin", "pw", "c1", "AB2Z");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->UserInfo.UserName, "admin");
  EXPECT_FALSE(held("c1"));
}

TEST_F(AuthServiceTest, CaptchaCodeIgnoresCaseAndBlanks) {
  for (const char* typed : {"ab2z", " Ab2Z "}) {
    SCOPED_TRACE(typed);
    issue("c1");
    EXPECT_TRUE(svc.Login(ctx, "admin", "pw", "c1", typed).has_value());
  }
}

TEST_F(AuthServiceTest, ErrorsInOrder) {
  // Each row breaks one step of the login. "nothing at all" lacks both credentials and captcha and
  // must report the credentials, which fixes the order of those two checks. Rows that fail before
  // "c1" is looked up leave it in the store; from the expired row on it is gone.
  struct Case {
    const char* name;
    std::string user, password, id, code;
    seconds ttl;
    std::optional<platform::Error> accounts;
    const platform::Error& want;
    bool captchaKept;
    int accountCalls;
  } cases[] = {
      {"no user", "", "pw", "c1", "AB2Z", seconds(120), {}, service::ErrAuthRequired, true, 0},
      {"no password",
       "admin",
       "",
       "c1",
       "AB2Z",
       seconds(120),
       {},
       service::ErrAuthRequired,
       true,
       0},
      {"nothing at all", "", "", "", "", seconds(120), {}, service::ErrAuthRequired, true, 0},
      {"no captcha id",
       "admin",
       "pw",
       "",
       "AB2Z",
       seconds(120),
       {},
       service::ErrCaptchaRequired,
       true,
       0},
      {"no captcha code",
       "admin",
       "pw",
       "c1",
       "",
       seconds(120),
       {},
       service::ErrCaptchaRequired,
       true,
       0},
      {"unknown captcha",
       "admin",
       "pw",
       "c2",
       "AB2Z",
       seconds(120),
       {},
       service::ErrCaptchaNotFound,
       true,
       0},
      {"expired captcha",
       "admin",
       "pw",
       "c1",
       "AB2Z",
       seconds(-1),
       {},
       service::ErrCaptchaExpired,
       false,
       0},
      {"wrong code",
       "admin",
       "pw",
       "c1",
       "AB2Y",
       seconds(120),
       {},
       service::ErrCaptchaMismatch,
       false,
       0},
      {"refused login", "admin", "wrong", "c1", "AB2Z", seconds(120), repository::ErrLoginRefused,
       service::ErrAuthFailed, false, 1},
      {"production refusal", "admin", "pw", "c1", "AB2Z", seconds(120),
       repository::ErrLoginRefused.withText("auth: development accounts are disabled"),
       service::ErrAuthFailed, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accounts->outcome = c.accounts;
    accounts->calls = 0;
    issue("c1", c.ttl);
    auto r = svc.Login(ctx, c.user, c.password, c.id, c.code);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(c.want)) << r.error().message();
    // The text must match as well: in the "production refusal" row the store's own wording must
    // not reach the caller.
    EXPECT_EQ(r.error().message(), c.want.message());
    EXPECT_EQ(held("c1"), c.captchaKept);
    EXPECT_EQ(accounts->calls.load(), c.accountCalls);
    // Removes a captcha the row left behind, so the next row starts with an empty store.
    captchas->GetAndDelete(ctx, "c1");
  }
}

TEST_F(AuthServiceTest, ExpiryIsStrictlyAfter) {
  issue("c1", seconds(0));  // expires exactly now: still good
  EXPECT_TRUE(svc.Login(ctx, "admin", "pw", "c1", "AB2Z").has_value());
}

TEST_F(AuthServiceTest, WrongCodeUsesTheCaptchaUp) {
  issue("c1");
  EXPECT_TRUE(svc.Login(ctx, "admin", "pw", "c1", "XXXX").error().is(service::ErrCaptchaMismatch));
  // The right code now comes too late, because the first attempt took the captcha out of the
  // store. Each guess therefore costs a new captcha.
  auto retry = svc.Login(ctx, "admin", "pw", "c1", "AB2Z");
  ASSERT_FALSE(retry.has_value());
  EXPECT_TRUE(retry.error().is(service::ErrCaptchaNotFound));
}

TEST_F(AuthServiceTest, StoreFailuresAreNotWrongPasswords) {
  struct Case {
    const char* name;
    platform::Error err;
  } cases[] = {
      {"data file", platform::Error("mock: read data file: no such file")},
      {"deadline", platform::ErrDeadlineExceeded.wrap("auth.login")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accounts->outcome = c.err;
    issue("c1");
    auto r = svc.Login(ctx, "admin", "pw", "c1", "AB2Z");
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().is(service::ErrAuthFailed));
    EXPECT_EQ(r.error().message(), c.err.message());
  }
  // `accounts` still holds the deadline error from the last row, so getting the captcha store's
  // message shows that the captcha is looked up first.
  AuthService broken(accounts, std::make_shared<BrokenCaptchas>());
  auto r = broken.Login(ctx, "admin", "pw", "c1", "AB2Z");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "captcha store down");
}

TEST_F(AuthServiceTest, OneCaptchaLogsInOnceUnderConcurrentAttempts) {
  issue("shared");
  std::atomic<int> ok = 0, notFound = 0, other = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 32; ++i) {
    threads.emplace_back([&] {
      auto r = svc.Login(ctx, "admin", "pw", "shared", "AB2Z");
      if (r)
        ++ok;
      else if (r.error().is(service::ErrCaptchaNotFound))
        ++notFound;
      else
        ++other;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(notFound.load(), 31);
  EXPECT_EQ(other.load(), 0);
  // The 31 losers must stop at the captcha and never reach the account store.
  EXPECT_EQ(accounts->calls.load(), 1);
}

}  // namespace
