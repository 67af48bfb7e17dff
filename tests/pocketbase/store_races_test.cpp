// The operations that must hold when several server processes share one PocketBase server,
// raced by 8 writers, each on a client of its own (as 8 processes), against a stand-in that
// reads before it writes as PocketBase does, with a window between the two.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "internal/repository/pocketbase/captcha_record_store.h"
#include "internal/repository/pocketbase/term_repository.h"
#include "internal/service/term_service.h"
#include "support/pocketbase_stand_in.h"

namespace {

constexpr int kWriters = 8;

struct StoreRacesTest : ::testing::Test {
  // With 5 ms between the server's read and its write, requests started together overlap there.
  // Without the window many could finish one after another, and a lost update might go unnoticed.
  StoreRacesTest() { pb.setRaceWindow(std::chrono::milliseconds(5)); }

  // Runs `work(writer)` on kWriters threads started together.
  template <class Work>
  void race(Work work) {
    // Each thread spins on this flag, so the time spent starting threads does not stagger the
    // writers. The threads hold it and `work` by reference, which is valid because all of them are
    // joined before `race` returns.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
      threads.emplace_back([&, w] {
        while (!go.load()) std::this_thread::yield();
        work(w);
      });
    go = true;
    for (auto& t : threads) t.join();
  }

  std::shared_ptr<pocketbase::Client> newClient() {
    return std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  }

  support::PocketBaseStandIn pb;
  platform::Context ctx;
};

TEST_F(StoreRacesTest, NoSyncRaiseIsLost) {
  // Starting from 0, the final version equals the number of raises that survived.
  pb.seed("i18n_sync_state", {{"domain", "model"}, {"version", 0}});
  constexpr int kTermsEach = 3;
  std::atomic<int> failed{0};
  race([&](int w) {
    pocketbase::termRepository terms(newClient());
    for (int i = 0; i < kTermsEach; ++i) {
      domain::Term t;
      t.Domain = "model";
      // Writer and index make each text distinct, so no create can merge with another and each
      // must raise the version once.
      t.ZhCN = "词" + std::to_string(w) + "-" + std::to_string(i);
      if (!terms.Create(ctx, t)) ++failed;
    }
  });
  EXPECT_EQ(failed.load(), 0);
  auto state = pocketbase::termRepository(newClient()).SyncState(ctx, "model");
  ASSERT_TRUE(state) << state.error().message();
  // 8 writers with 3 terms each must end at 24. Two writers that both read 5 and both wrote 6
  // would leave it at 23.
  EXPECT_EQ(state->Version, kWriters * kTermsEach);
}

TEST_F(StoreRacesTest, ACaptchaIsTakenOnce) {
  for (int round = 0; round < 3; ++round) {
    const std::string id = "captcha-" + std::to_string(round);
    pocketbase::captchaRecordStore issuer(newClient(), "key", std::chrono::hours(1));
    ASSERT_TRUE(
        issuer.Save(ctx, {.ID = id,
                          .Code = "ABCD",
                          .ExpiresAt = platform::Time::now().add(std::chrono::minutes(2))}));
    std::atomic<int> taken{0}, failed{0};
    race([&](int) {
      pocketbase::captchaRecordStore store(newClient(), "key", std::chrono::hours(1));
      // Losing the race is a success with an empty value, not an error: of the 8 callers one gets
      // the record, seven get nothing and none fails.
      auto r = store.GetAndDelete(ctx, id);
      if (!r)
        ++failed;
      else if (r->has_value())
        ++taken;
    });
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(failed.load(), 0);
  }
}

TEST_F(StoreRacesTest, AnImportedTermIsCreatedOnce) {
  const std::vector<std::string> texts = {"新词", "含\\反斜杠", std::string(3000, 'a')};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 12));
    // One slot per writer, so the threads fill the vector without a lock.
    std::vector<std::string> ids(kWriters);
    std::atomic<int> failed{0};
    race([&](int w) {
      auto repo = std::make_shared<pocketbase::termRepository>(newClient());
      service::TermService terms(repo);
      auto t = terms.Ensure(ctx, text, "model");
      if (!t)
        ++failed;
      else
        ids[static_cast<std::size_t>(w)] = t->TermID;
    });
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
    int stored = 0;
    for (const auto& r : pb.records("i18n_terms")) stored += r.at("zh_cn").as_string() == text;
    EXPECT_EQ(stored, 1);
  }
  auto state = pocketbase::termRepository(newClient()).SyncState(ctx, "model");
  ASSERT_TRUE(state);
  // Three texts must raise the version three times in all: a writer that finds the term already
  // there must not raise it again.
  EXPECT_EQ(state->Version, static_cast<std::int64_t>(texts.size()));
}

}  // namespace
