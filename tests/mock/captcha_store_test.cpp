/*
 * Tests the captcha store through its two operations, Save and GetAndDelete. The fixture owns a
 * settable clock that the store reads through a callback, so a test moves `now` forward instead of
 * sleeping. A lookup answers in two layers: the outer one tells whether the operation worked, the
 * inner one whether a captcha was found. Since a lookup also removes what it finds, a test can ask
 * for a held id with success just once.
 */
#include "internal/repository/mock/captcha_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using std::chrono::seconds;

struct MockCaptchaStoreTest : ::testing::Test {
  platform::Time now = platform::Time::fromUnixNanos(1'700'000'000'000'000'000);
  platform::Context ctx;

  // The expiry is fixed from `now` at the moment of this call; moving the clock later does not
  // shift it.
  domain::Captcha captcha(const std::string& id, seconds ttl = seconds(120)) {
    return {.ID = id, .Code = "ABCD", .SVG = "<svg/>", .ExpiresAt = now.add(ttl)};
  }
  // The callback captures the fixture, so a store must not outlive the test that made it.
  std::unique_ptr<mock::CaptchaStore> store(std::int64_t limit) {
    return std::make_unique<mock::CaptchaStore>(limit, [this] { return now; });
  }
  // Consumes the captcha it finds: a second call for the same id answers false.
  bool has(mock::CaptchaStore& s, const std::string& id) {
    auto got = s.GetAndDelete(ctx, id);
    EXPECT_TRUE(got.has_value());
    return got.has_value() && got->has_value();
  }
};

TEST_F(MockCaptchaStoreTest, TakenOnce) {
  auto s = store(500);
  ASSERT_TRUE(s->Save(ctx, captcha("a")).has_value());
  auto got = s->GetAndDelete(ctx, "a");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->Code, "ABCD");
  EXPECT_FALSE(has(*s, "a"));
  EXPECT_FALSE(has(*s, "never-issued"));
}

TEST_F(MockCaptchaStoreTest, LimitEvictsOldestAtNextOperation) {
  auto s = store(2);
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(s->Save(ctx, captcha(id)).has_value());
  // Eviction runs before an operation, so the first captcha goes at the start of the lookup.
  EXPECT_FALSE(has(*s, "a"));
  EXPECT_TRUE(has(*s, "b"));
  EXPECT_TRUE(has(*s, "c"));
}

TEST_F(MockCaptchaStoreTest, ExpiredIsAbsent) {
  auto s = store(500);
  ASSERT_TRUE(s->Save(ctx, captcha("short", seconds(10))).has_value());
  ASSERT_TRUE(s->Save(ctx, captcha("long", seconds(60))).has_value());
  now = now.add(seconds(10));  // expiry equal to now: not yet before it
  EXPECT_TRUE(has(*s, "short"));
  // A lifetime of zero expires at `now` itself, so one nanosecond more is enough to make it
  // absent.
  ASSERT_TRUE(s->Save(ctx, captcha("short2", seconds(0))).has_value());
  now = now.add(std::chrono::nanoseconds(1));
  EXPECT_FALSE(has(*s, "short2"));
  EXPECT_TRUE(has(*s, "long"));
}

TEST_F(MockCaptchaStoreTest, ExpiredDoNotCountAgainstTheLimit) {
  auto s = store(1);
  ASSERT_TRUE(s->Save(ctx, captcha("old", seconds(1))).has_value());
  ASSERT_TRUE(s->Save(ctx, captcha("new")).has_value());
  now = now.add(seconds(2));
  // "old" expired and is removed first, so "new" stays within the limit.
  EXPECT_TRUE(has(*s, "new"));
}

TEST_F(MockCaptchaStoreTest, RepeatedIDIsOneEntry) {
  auto s = store(2);
  ASSERT_TRUE(s->Save(ctx, captcha("a")).has_value());
  ASSERT_TRUE(s->Save(ctx, captcha("b")).has_value());
  auto again = captcha("a");
  // The different code shows at the end which of the two saves was kept.
  again.Code = "WXYZ";
  ASSERT_TRUE(s->Save(ctx, again).has_value());
  ASSERT_TRUE(s->Save(ctx, captcha("c")).has_value());
  // Order is b, a, c: b is the oldest and goes; a holds the newer captcha.
  EXPECT_FALSE(has(*s, "b"));
  auto got = s->GetAndDelete(ctx, "a");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->Code, "WXYZ");
}

TEST_F(MockCaptchaStoreTest, ConcurrentTakersGetOneCaptchaOnce) {
  auto s = store(500);
  ASSERT_TRUE(s->Save(ctx, captcha("shared")).has_value());
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      auto got = s->GetAndDelete(ctx, "shared");
      // A lookup that succeeds but finds nothing is not a win.
      if (got.has_value() && got->has_value()) ++winners;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
