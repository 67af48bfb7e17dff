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
  pocketbase::captchaStore store{[this] { return now; }};

  domain::Captcha captcha(const std::string& id, seconds ttl) {
    return {.ID = id, .Code = "ABCD", .SVG = "<svg/>", .ExpiresAt = now.add(ttl)};
  }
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
  EXPECT_FALSE(take("b").has_value());
  EXPECT_TRUE(take("c").has_value());
}

TEST_F(PocketBaseCaptchaStoreTest, NoLimit) {
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(store.Save(ctx, captcha("id" + std::to_string(i), seconds(120))).has_value());
  EXPECT_TRUE(take("id0").has_value());
  EXPECT_TRUE(take("id999").has_value());
}

TEST_F(PocketBaseCaptchaStoreTest, ConcurrentTakersGetOneCaptchaOnce) {
  ASSERT_TRUE(store.Save(ctx, captcha("shared", seconds(120))).has_value());
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      auto got = store.GetAndDelete(ctx, "shared");
      if (got.has_value() && got->has_value()) ++winners;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
