/*
 * Exercises the captcha store that keeps its entries in memory, with a clock the tests move by
 * hand. Captchas are saved and then taken, and a take removes the entry, so a second one finds
 * nothing. Saving is also when the store cleans up: it drops expired entries and those beyond its
 * limit, while a take still hands out an expired captcha. The last test checks that parallel
 * takers cannot share one captcha.
 */
#include "internal/repository/pocketbase/captcha_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using std::chrono::seconds;

struct PocketBaseCaptchaStoreTest : ::testing::Test {
  platform::Time now = platform::Time::fromUnixNanos(1'700'000'000'000'000'000);
  platform::Context ctx;
  // The limit of 500 is above what any test saves here, so nothing is lost to it; the limit test
  // builds a smaller store. The lambda reads now at each call, which lets a test age the entries.
  pocketbase::captchaStore store{500, [this] { return now; }};

  domain::Captcha captcha(const std::string& id, seconds ttl) {
    return {.ID = id, .Code = "ABCD", .SVG = "<svg/>", .ExpiresAt = now.add(ttl)};
  }
  // Separates the two kinds of nothing: a store error fails the test, while a captcha that is not
  // there is returned as an empty optional for the test to judge.
  std::optional<domain::Captcha> take(const std::string& id) {
    auto got = store.GetAndDelete(ctx, id);
    EXPECT_TRUE(got.has_value());
    return got.has_value() ? *got : std::nullopt;
  }
};

TEST_F(PocketBaseCaptchaStoreTest, TakenOnce) {
  ASSERT_TRUE(store.Save(ctx, captcha("a", seconds(120))).has_value());
  EXPECT_TRUE(take("a").has_value());
  EXPECT_FALSE(take("a").has_value());
  // An unknown id looks the same to the caller as one already taken.
  EXPECT_FALSE(take("never-issued").has_value());
}

TEST_F(PocketBaseCaptchaStoreTest, ExpiredIsHandedOutUntilTheNextSave) {
  ASSERT_TRUE(store.Save(ctx, captcha("a", seconds(1))).has_value());
  ASSERT_TRUE(store.Save(ctx, captcha("b", seconds(1))).has_value());
  now = now.add(seconds(5));
  // The store leaves expiry to the login, which reports it.
  auto a = take("a");
  ASSERT_TRUE(a.has_value());
  EXPECT_LT(a->ExpiresAt, now);
  // A save drops what has expired.
  ASSERT_TRUE(store.Save(ctx, captcha("c", seconds(1))).has_value());
  // "b" expired at second 1 and the clock stands at 5, so saving "c" removed it. "a" had the same
  // expiry but was still handed out, because no save came in between.
  EXPECT_FALSE(take("b").has_value());
  EXPECT_TRUE(take("c").has_value());
}

TEST_F(PocketBaseCaptchaStoreTest, LimitDropsTheOldestAtTheNextSave) {
  pocketbase::captchaStore small{2, [this] { return now; }};
  // Saves one more than the limit of 2. The excess is trimmed at the start of a later save, so the
  // store may hold one entry over its limit.
  for (const char* id : {"a", "b", "c"})
    ASSERT_TRUE(small.Save(ctx, captcha(id, seconds(120))).has_value());
  // Right after the third save all three are held; the next save drops the oldest.
  auto a = small.GetAndDelete(ctx, "a");
  ASSERT_TRUE(a.has_value() && a->has_value());
  // Taking "a" left b, c; saving it again gives b, c, a. The save of "d" finds three entries,
  // drops "b" as the oldest and leaves c, a, d.
  ASSERT_TRUE(small.Save(ctx, **a).has_value());  // "a" is now the newest
  ASSERT_TRUE(small.Save(ctx, captcha("d", seconds(120))).has_value());
  auto b = small.GetAndDelete(ctx, "b");
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(b->has_value());
  for (const char* id : {"c", "a", "d"}) {
    auto got = small.GetAndDelete(ctx, id);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->has_value()) << id;
  }
}

TEST_F(PocketBaseCaptchaStoreTest, ExpiryIsByTimeNotByOrderOfIssue) {
  // A long-lived captcha issued first outlives short-lived ones issued after it.
  ASSERT_TRUE(store.Save(ctx, captcha("long", seconds(600))).has_value());
  // The short-lived captchas sit behind "long" in order of issue. A cleanup that stopped at the
  // first unexpired entry would never reach them.
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(store.Save(ctx, captcha("short" + std::to_string(i), seconds(1))).has_value());
  now = now.add(seconds(5));
  ASSERT_TRUE(store.Save(ctx, captcha("new", seconds(120))).has_value());
  // The first and the last of the hundred are checked, as a cleanup that ended early would leave
  // one of them behind.
  EXPECT_FALSE(take("short0").has_value());
  EXPECT_FALSE(take("short99").has_value());
  EXPECT_TRUE(take("long").has_value());
  EXPECT_TRUE(take("new").has_value());
}

TEST_F(PocketBaseCaptchaStoreTest, ConcurrentTakersGetOneCaptchaOnce) {
  ASSERT_TRUE(store.Save(ctx, captcha("shared", seconds(120))).has_value());
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      auto got = store.GetAndDelete(ctx, "shared");
      // Counts a taker only if the call succeeded and carried a captcha; finding nothing is the
      // normal outcome for the other fifteen.
      if (got.has_value() && got->has_value()) ++winners;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
