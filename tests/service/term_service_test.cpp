// The term service: trimming in Match and Ensure, one term per text under concurrent Ensure,
// and the sync protocol.

#include "internal/service/term_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/repository/mock/term_repository.h"
#include "mock/temp_dir.h"

namespace {

using domain::Term;

// Only the id and the text are needed for most uses; an empty anchor or domain leaves the term as
// a lookup result that belongs nowhere in particular.
Term termOf(std::string id, std::string zh, std::string anchor = "", std::string domain = "") {
  Term t;
  t.TermID = std::move(id);
  t.ZhCN = std::move(zh);
  t.Anchor = std::move(anchor);
  t.Domain = std::move(domain);
  return t;
}

// Records what MatchByZhCNs was asked; every other operation answers from a fixed state or
// fails with `err`.
struct ScriptedTerms : repository::TermRepository {
  // One entry is added per call, so the number of calls and the values of each can be checked
  // separately.
  std::vector<std::vector<std::string>> asked;
  // Version 3 is what the sync tests compare the client's version with.
  domain::SyncState state = [] {
    domain::SyncState s;
    s.Domain = "model";
    s.Version = 3;
    return s;
  }();
  std::vector<Term> domainTerms;
  // While set, the operations that consult it fail with this error; a test sets it halfway through
  // to turn a working store into a failing one.
  std::optional<platform::Error> err;

  platform::Result<Term> Create(const platform::Context&, const Term& t) override {
    if (err) return std::unexpected(*err);
    return t;
  }
  platform::Result<Term> GetByAnchor(const platform::Context&, const std::string&) override {
    return platform::fail("unused");
  }
  platform::Result<domain::TermPage> List(const platform::Context&,
                                          const domain::TermFilter&) override {
    return platform::fail("unused");
  }
  platform::Result<std::vector<Term>> ListByDomain(const platform::Context&,
                                                   const std::string&) override {
    if (err) return std::unexpected(*err);
    return domainTerms;
  }
  platform::Result<std::optional<Term>> MatchByZhCN(const platform::Context&, const std::string&,
                                                    const std::string&) override {
    if (err) return std::unexpected(*err);
    return std::nullopt;
  }
  platform::Result<repository::TermMatches> MatchByZhCNs(const platform::Context&,
                                                         const std::vector<std::string>& values,
                                                         const std::string&) override {
    // Recorded before the error check, so a call that fails is still counted.
    asked.push_back(values);
    if (err) return std::unexpected(*err);
    repository::TermMatches m;
    // Answers with a term for each value asked, so the size of the result shows how many distinct
    // texts reached the store.
    for (const auto& v : values) m[v] = termOf("id-" + v, v);
    return m;
  }
  platform::Result<domain::SyncState> SyncState(const platform::Context&,
                                                const std::string&) override {
    if (err) return std::unexpected(*err);
    return state;
  }
  platform::Result<Term> Update(const platform::Context&, const Term& t) override { return t; }
};

class TermServiceTest : public ::testing::Test {
 protected:
  // Declared before the service that is built from it. The test keeps its own pointer so that it
  // can script the store and read what was asked.
  std::shared_ptr<ScriptedTerms> scripted = std::make_shared<ScriptedTerms>();
  service::TermService terms{scripted};
  platform::Context ctx;
};

TEST_F(TermServiceTest, MatchTrimsDropsBlanksAndAlwaysAsksTheStore) {
  struct Case {
    std::vector<std::string> values;
    std::vector<std::string> asked;
  } cases[] = {
      {{" 开关 ", "", "调光"}, {"开关", "调光"}},
      {{" ", "\t\n", "　"}, {}},  // the ideographic space is white space too
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    // The store is shared by the cases, so the earlier calls are cleared to make the count below
    // belong to this one.
    scripted->asked.clear();
    auto got = terms.Match(ctx, c.values, "model");
    ASSERT_TRUE(got);
    // Exactly one call is expected even when nothing is left after trimming; the empty list is
    // still passed to the store.
    ASSERT_EQ(scripted->asked.size(), 1u);
    EXPECT_EQ(scripted->asked[0], c.asked);
    EXPECT_EQ(got->size(), c.asked.size());
  }
  scripted->err = platform::Error("store down");
  auto failed = terms.Match(ctx, {"开关"}, "model");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "store down");
}

TEST_F(TermServiceTest, ListSinceAnswersUnchangedOrTheWholeDomain) {
  scripted->domainTerms = {termOf("t1", "开关", "i18n_101", "model")};
  // The client already has version 3, the store's current one, so the answer carries no items,
  // only the version.
  auto unchanged = terms.ListSince(ctx, "model", 3);
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(unchanged->Unchanged);
  EXPECT_EQ(unchanged->Version, 3);
  EXPECT_EQ(unchanged->Items, nullptr);

  // A version that differs from the store's, here -1, brings the whole domain and not just a
  // difference.
  auto whole = terms.ListSince(ctx, "model", -1);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->Unchanged);
  EXPECT_EQ(whole->Version, 3);
  ASSERT_NE(whole->Items, nullptr);
  std::vector<Term> got;
  std::size_t cursor = 0;
  // The items are read through a cursor that next() advances, and a null pointer marks the end.
  // `scratch` is room the source may use for the term it returns, so each term is copied before
  // the next call.
  Term scratch;
  while (const Term* t = whole->Items->next(cursor, scratch)) got.push_back(*t);
  EXPECT_EQ(got, scripted->domainTerms);
  EXPECT_EQ(whole->Items->size(), 1u);

  scripted->err = platform::Error("gone");
  EXPECT_EQ(terms.ListSince(ctx, "model", 0).error().message(), "gone");
}

class EnsureTest : public ::testing::Test {
 protected:
  // Writes the seed file before the store is opened on the directory.
  std::shared_ptr<mock::TermRepository> openStore() {
    testutil::writeFile(dir / "terms.json",
                        R"([{"termId":"t1","anchor":"i18n_101","domain":"model","zhCn":"开关",)"
                        R"("enUs":"Switch","reviewed":true,"createdAt":"","updatedAt":""}])");
    return std::make_shared<mock::TermRepository>(dir.path());
  }
  testutil::TempDir dir;
  // The order of the members matters: openStore() uses `dir`, which must already be constructed,
  // and the service needs the finished store.
  std::shared_ptr<mock::TermRepository> store = openStore();
  service::TermService terms{store};
  platform::Context ctx;
};

TEST_F(EnsureTest, ReturnsTheExistingTermForATrimmedText) {
  auto got = terms.Ensure(ctx, "  开关 ", "model");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->TermID, "t1");
  EXPECT_EQ(got->EnUS, "Switch");
  // The version is still 1, so finding an existing term does not count as a change that clients
  // must fetch.
  EXPECT_EQ(store->SyncState(ctx, "model")->Version, 1);
}

TEST_F(EnsureTest, CreatesAManualPendingUnreviewedTermWithAFreshAnchor) {
  auto got = terms.Ensure(ctx, " 调光 ", "model");
  ASSERT_TRUE(got);
  // The id and the anchor each continue from the seeded term: t1 and i18n_101 lead to t2 and
  // i18n_102.
  EXPECT_EQ(got->TermID, "t2");
  EXPECT_EQ(got->Anchor, "i18n_102");
  EXPECT_EQ(got->ZhCN, "调光");
  EXPECT_EQ(got->Domain, "model");
  EXPECT_EQ(got->Source, "manual");
  EXPECT_FALSE(got->Reviewed);
  EXPECT_EQ(got->TranslateStatus, "pending");
  EXPECT_EQ(got->EnUS, "");
  // The same text in another domain is another term.
  EXPECT_EQ(terms.Ensure(ctx, "调光", "ui")->TermID, "t3");
}

TEST_F(EnsureTest, ConcurrentCallsForOneNewTextCreateOneTerm) {
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::string> anchors(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Two texts, so that both the shared and the separate keys are exercised.
      auto t = terms.Ensure(ctx, i % 2 ? "窗帘" : " 空调", "model");
      // A failed call leaves the element empty, which shows up as a mismatch below unless the
      // calls all failed, and then the two texts would have equal anchors.
      if (t) anchors[i] = t->Anchor;
    });
  for (auto& th : threads) th.join();
  // Even indexes asked for one text and odd ones for the other, so index i is compared with i % 2.
  // Thread 7, for example, must have the anchor of thread 1.
  for (int i = 2; i < kThreads; ++i) EXPECT_EQ(anchors[i], anchors[i % 2]);
  EXPECT_NE(anchors[0], anchors[1]);
  // The seeded term and one for each of the two texts; a lost race would leave more.
  EXPECT_EQ(store->ListByDomain(ctx, "model")->size(), 3u);
}

TEST_F(TermServiceTest, EnsurePassesStoreErrorsOn) {
  // The lookup that Ensure starts with already fails here, and its error must arrive unchanged.
  scripted->err = platform::Error("disk on fire");
  auto got = terms.Ensure(ctx, "开关", "model");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "disk on fire");
}

}  // namespace
