// The captcha store in the `captchas` collection: shared by every store on one server, the
// code never stored, each captcha taken once even by concurrent takers.

#include "internal/repository/pocketbase/captcha_record_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/pocketbase_stand_in.h"

namespace {

using std::chrono::seconds;

// Both stores read the fixture's clock through a lambda, so moving now forward ages captchas for
// both at once. The one-hour interval keeps the background sweep from running during these tests;
// they call the sweep themselves.
struct CaptchaRecordStoreTest : ::testing::Test {
  support::PocketBaseStandIn pb;
  platform::Time now = platform::Time::now();
  platform::Context ctx;
  // Two stores on two clients: two server processes.
  pocketbase::captchaRecordStore first{
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken()), "key",
      std::chrono::hours(1), [this] { return now; }};
  pocketbase::captchaRecordStore second{
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken()), "key",
      std::chrono::hours(1), [this] { return now; }};

  // The expiry is relative to the fixture's clock at the time of the call, so a later change of
  // now does not move it.
  domain::Captcha captcha(const std::string& id, seconds ttl) {
    return {.ID = id, .Code = "ABCD", .SVG = "<svg/>", .ExpiresAt = now.add(ttl)};
  }
};

TEST_F(CaptchaRecordStoreTest, SavedByOneTakenOnceByAnotherWithoutTheCode) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  ASSERT_TRUE(first.Save(ctx, captcha(id, seconds(120))).has_value());
  auto stored = pb.records("captchas");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("captcha_id").as_string(), id);
  // What is stored is a digest of the code made with the key, 64 characters long, and not the code
  // itself.
  EXPECT_EQ(stored[0].at("code_digest").as_string(), domain::captchaCodeDigest("key", "ABCD"));
  EXPECT_EQ(stored[0].at("code_digest").as_string().size(), 64u);

  // Taken through the other store, which shares no memory with the first, so the captcha can only
  // have come from the collection.
  auto taken = second.GetAndDelete(ctx, id);
  ASSERT_TRUE(taken.has_value()) << taken.error().message();
  ASSERT_TRUE(taken->has_value());
  EXPECT_EQ((*taken)->ID, id);
  EXPECT_EQ((*taken)->Code, "");
  // The digest ignores case and surrounding spaces: " abcd " gives the same value as the issued
  // "ABCD", so a loosely typed answer still matches.
  EXPECT_EQ((*taken)->CodeDigest, domain::captchaCodeDigest("key", " abcd "));
  // Compared in whole milliseconds, so precision lost below that on the way through the collection
  // does not matter.
  EXPECT_EQ((*taken)->ExpiresAt.unixNanos() / 1'000'000,
            now.add(seconds(120)).unixNanos() / 1'000'000);
  EXPECT_TRUE(pb.records("captchas").empty());

  // A captcha already taken is a successful call with an empty result; an error is kept for a
  // store that failed.
  auto again = first.GetAndDelete(ctx, id);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
}

TEST_F(CaptchaRecordStoreTest, ConcurrentTakersGetItOnce) {
  for (int round = 0; round < 20; ++round) {
    const std::string id = "captcha-" + std::to_string(round);
    ASSERT_TRUE(first.Save(ctx, captcha(id, seconds(120))).has_value());
    std::atomic<int> got{0}, failed{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < 8; ++i) {
      // Odd takers use the first store and even ones the second, so the race runs within one
      // process's store and across two at the same time.
      takers.emplace_back([&, i] {
        auto r = (i % 2 ? first : second).GetAndDelete(ctx, id);
        if (!r)
          ++failed;
        else if (r->has_value())
          ++got;
      });
    }
    for (auto& t : takers) t.join();
    EXPECT_EQ(got.load(), 1);
    // The seven losers must see an empty result and not an error, although their record disappears
    // while they are trying to take it.
    EXPECT_EQ(failed.load(), 0);
  }
}

TEST_F(CaptchaRecordStoreTest, ExpiredRecordsAreHandedOutOnReadAndSweptOtherwise) {
  ASSERT_TRUE(first.Save(ctx, captcha("old-1", seconds(1))).has_value());
  ASSERT_TRUE(first.Save(ctx, captcha("old-2", seconds(1))).has_value());
  ASSERT_TRUE(first.Save(ctx, captcha("fresh", seconds(600))).has_value());
  // Moves past the one-second expiry of both old captchas but stays well within the 600 seconds of
  // the fresh one.
  now = now.add(seconds(5));

  auto old = second.GetAndDelete(ctx, "old-1");  // the login judges expiry
  ASSERT_TRUE(old.has_value() && old->has_value());
  EXPECT_LT((*old)->ExpiresAt, now);

  // "old-1" left with the read above, so the sweep has "old-2" to remove and must spare "fresh".
  second.SweepExpired(ctx);
  auto left = pb.records("captchas");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].at("captcha_id"), "fresh");
}

TEST(CaptchaRecordStore, TheBackgroundSweepRemovesExpiredRecords) {
  support::PocketBaseStandIn pb;
  pb.seed("captchas", {{"captcha_id", "gone"}, {"expires_at", 1}});
  pb.seed("captchas", {{"captcha_id", "kept"}, {"expires_at", 4'000'000'000'000}});
  // No clock is passed, so expiry is judged by the store's default clock: 1 is long past and
  // 4'000'000'000'000 far ahead. The 20 ms interval makes the sweep start soon.
  pocketbase::captchaRecordStore store(
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken()), "key",
      std::chrono::milliseconds(20));
  // Polls for up to 30 seconds (3000 waits of 10 ms) and stops as soon as one record is left,
  // which tolerates a slow machine without a long fixed sleep.
  for (int i = 0; i < 3000 && pb.records("captchas").size() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto left = pb.records("captchas");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].at("captcha_id"), "kept");
}

}  // namespace
