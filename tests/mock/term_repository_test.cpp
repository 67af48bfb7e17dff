// The file-backed term store: numbering and anchors, listing and paging, matching by Chinese
// text, merge-on-update with the sync counters, and the version it reports.

#include "internal/repository/mock/term_repository.h"

#include <gtest/gtest.h>

#include "internal/platform/clock.h"
#include "mock/temp_dir.h"

namespace {

using domain::Term;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// A domain left out means "model", while an explicit "" gives a term without a domain. The update
// cases depend on this difference, because an empty field there keeps the stored value.
Term term(std::string id, std::string zh, std::string domain = "model", std::string en = "",
          std::string anchor = "") {
  Term t;
  t.TermID = std::move(id);
  t.ZhCN = std::move(zh);
  t.Domain = std::move(domain);
  t.EnUS = std::move(en);
  t.Anchor = std::move(anchor);
  return t;
}

// Also serves as the expected content of an untouched file, so it has to produce the same text for
// the same terms.
std::string termsFile(const std::vector<Term>& terms) {
  return *platform::json::toText(platform::json::toValue(terms));
}

std::vector<std::string> idsOf(const std::vector<Term>& terms) {
  std::vector<std::string> ids;
  for (const auto& t : terms) ids.push_back(t.TermID);
  return ids;
}

class TermRepositoryTest : public ::testing::Test {
 protected:
  // A store over the data directory holding `terms` (a file there keeps the seeds of the
  // source tree out).
  std::unique_ptr<mock::TermRepository> open(const std::vector<Term>& terms = {}) {
    writeFile(dir / "terms.json", termsFile(terms));
    return std::make_unique<mock::TermRepository>(dir.path());
  }

  TempDir dir;
  platform::Context ctx;
};

TEST_F(TermRepositoryTest, AFreshStoreNumbersFromOneWithAnchorsFromOneHundredAndOne) {
  auto repo = open();
  auto first = repo->Create(ctx, term("", "开关"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->TermID, "t1");
  EXPECT_EQ(first->Anchor, "i18n_101");
  EXPECT_EQ(first->TranslateStatus, "pending");
  EXPECT_FALSE(first->CreatedAt.empty());
  // Both times come from one stamp, so a new term does not look as if it had been changed later.
  EXPECT_EQ(first->CreatedAt, first->UpdatedAt);
  EXPECT_TRUE(platform::parseRFC3339(first->CreatedAt));

  auto second = repo->Create(ctx, term("", "调光"));
  EXPECT_EQ(second->TermID, "t2");
  EXPECT_EQ(second->Anchor, "i18n_102");

  // The file holds both; the counters file is untouched by creates.
  std::vector<Term> stored;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "terms.json"), stored));
  // Whole terms are compared, so the generated ids, anchors and times must have reached the file
  // as they were returned.
  EXPECT_EQ(stored, (std::vector<Term>{*first, *second}));
  EXPECT_FALSE(std::filesystem::exists(dir / "terms_sync.json"));
}

TEST_F(TermRepositoryTest, CreateFillsOnlyWhatIsEmptyAndTheCounterAlwaysRises) {
  auto repo = open();
  // Every field that Create could fill is given here except UpdatedAt, which is the one that must
  // come back filled.
  Term given = term("mine", "窗帘", "ui", "Curtain", "i18n_9");
  given.CreatedAt = "2020-01-01T00:00:00Z";
  given.TranslateStatus = "reviewed_by_hand";
  auto kept = repo->Create(ctx, given);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->TermID, "mine");
  EXPECT_EQ(kept->Anchor, "i18n_9");
  EXPECT_EQ(kept->CreatedAt, "2020-01-01T00:00:00Z");
  EXPECT_NE(kept->UpdatedAt, "");
  EXPECT_EQ(kept->TranslateStatus, "reviewed_by_hand");

  // The caller's identifier used number 1: the next generated one skips it.
  auto next = repo->Create(ctx, term("", "开关"));
  EXPECT_EQ(next->TermID, "t2");
  EXPECT_EQ(next->Anchor, "i18n_102");
}

TEST_F(TermRepositoryTest, GeneratedIdentifiersAndAnchorsNeverRepeatHeldOnes) {
  // Seeds with gaps: the counter starts at 2, but t3 and the anchor of 4 are taken.
  auto repo =
      open({term("t3", "甲", "model", "", "i18n_50"), term("x", "乙", "model", "", "i18n_104")});
  auto a = repo->Create(ctx, term("", "丙"));
  // One number serves both the id and the anchor. From 2 seeds the counter goes to 3, where t3 is
  // held, then to 4, where t4 is free but i18n_104 is held, then to 5, where both are free.
  EXPECT_EQ(a->TermID, "t5");
  EXPECT_EQ(a->Anchor, "i18n_105");
  // Only the part being filled is checked: a caller's id needs no free number.
  auto b = repo->Create(ctx, term("own", "丁"));
  // The caller's id leaves just the anchor to fill, and number 6 gives i18n_106.
  EXPECT_EQ(b->Anchor, "i18n_106");
}

TEST_F(TermRepositoryTest, ListFiltersByDomainAndKeywordThenPages) {
  std::vector<Term> seed;
  for (int i = 1; i <= 25; ++i)
    seed.push_back(term("m" + std::to_string(i), "文本" + std::to_string(i)));
  seed.push_back(term("u1", "开关", "ui", "Light SWITCH", "i18n_900"));
  seed.push_back(term("u2", "调光", "ui", "Dimmer", "i18n_901"));
  auto repo = open(seed);

  // The filter holds domain, keyword, page and page size, in this order. The total counts the
  // matches before paging: page 4 of 25 terms at 10 a page is empty and still reports 25. "文本2"
  // matches m2 and m20 to m25, which makes 7, of which a page of 5 shows the first five. The
  // domain is compared exactly, while the keyword ignores case and outer spaces.
  struct Case {
    const char* name;
    domain::TermFilter filter;
    std::vector<std::string> ids;
    std::int64_t total;
  } cases[] = {
      {"page 0 and size 0 give the first 20", {"", "", 0, 0}, {}, 27},
      {"domain exact", {"ui", "", 1, 20}, {"u1", "u2"}, 2},
      {"domain without terms", {"UI", "", 1, 20}, {}, 0},
      {"last page", {"model", "", 3, 10}, {"m21", "m22", "m23", "m24", "m25"}, 25},
      {"page beyond the end", {"model", "", 4, 10}, {}, 25},
      {"keyword in English, any case, trimmed", {"", "  switch ", 1, 20}, {"u1"}, 1},
      {"keyword in the anchor", {"", "I18N_901", 1, 20}, {"u2"}, 1},
      {"keyword in Chinese", {"", "文本2", 1, 5}, {"m2", "m20", "m21", "m22", "m23"}, 7},
      {"keyword and domain", {"model", "开关", 1, 20}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = repo->List(ctx, c.filter);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Total, c.total);
    // This row leaves its ids empty instead of listing twenty of them, so it is checked by size
    // and first item. It is recognised by the start of its name, which must be kept when the row
    // is renamed.
    if (std::string(c.name).starts_with("page 0")) {
      ASSERT_EQ(page->Items.size(), 20u);
      EXPECT_EQ(page->Items.front().TermID, "m1");
    } else {
      EXPECT_EQ(idsOf(page->Items), c.ids);
    }
  }
}

TEST_F(TermRepositoryTest, MatchingComparesTrimmedTextsWithinTheDomain) {
  // The seeds cover a text with outer spaces, the same text twice in one domain, a blank text and
  // a term without a domain.
  auto repo = open({term("a", " 开关 ", "ui"), term("b", "开关", "model"),
                    term("c", "开关", "model"), term("d", "  ", "model"), term("e", "调光", "")});
  struct Case {
    const char* name;
    std::string text, domain;
    std::string id;  // "" for no match
  } cases[] = {
      {"any domain takes the first in stored order", "开关", "", "a"},
      {"model ignores other domains; first of two wins", " 开关\t", "model", "b"},
      {"unknown domain", "开关", "other", ""},
      {"no such text", "窗帘", "", ""},
      {"a term without domain is found with an empty domain", "调光", "", "e"},
      {"but not under model", "调光", "model", ""},
      {"a blank text finds a blank term", " ", "model", "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = repo->MatchByZhCN(ctx, c.text, c.domain);
    // Finding nothing is a success holding an empty optional, not an error, so the result is
    // unwrapped twice below.
    ASSERT_TRUE(got);
    EXPECT_EQ(*got ? (*got)->TermID : "", c.id);
  }

  // The answer is keyed by trimmed text, so the two spellings of "开关" share one entry. "窗帘" has no
  // term and is left out. Blank texts are skipped here even though "d" is a blank term in this
  // domain, which the single lookup above does find.
  auto many = repo->MatchByZhCNs(ctx, {" 开关 ", "", "  ", "窗帘", "开关"}, "model");
  ASSERT_TRUE(many);
  ASSERT_EQ(many->size(), 1u);
  EXPECT_EQ(many->at("开关").TermID, "b");
  auto all = repo->MatchByZhCNs(ctx, {"开关", "调光"}, "");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->at("开关").TermID, "a");
  EXPECT_EQ(all->at("调光").TermID, "e");
}

TEST_F(TermRepositoryTest, MatchingFollowsCreatesAndUpdates) {
  auto repo = open({term("t1", "开关")});
  ASSERT_TRUE(repo->Create(ctx, term("", "调光")));
  // The new text must be found at once, without opening the store again.
  EXPECT_EQ((*repo->MatchByZhCN(ctx, "调光", "model"))->TermID, "t2");

  // Moving the first holder of a text away makes the next holder the match.
  ASSERT_TRUE(repo->Create(ctx, term("", "开关")));
  // The text stays the same and just the domain changes, so t1 has to leave the matches of "model"
  // and join those of "ui".
  Term moved = term("t1", "开关", "ui");
  ASSERT_TRUE(repo->Update(ctx, moved));
  EXPECT_EQ((*repo->MatchByZhCN(ctx, "开关", "model"))->TermID, "t3");
  EXPECT_EQ((*repo->MatchByZhCN(ctx, "开关", "ui"))->TermID, "t1");

  Term renamed = term("t3", "总开关");
  ASSERT_TRUE(repo->Update(ctx, renamed));
  // t1 is now in "ui" and t3 has another text, so "model" has no holder of "开关" left.
  EXPECT_FALSE(*repo->MatchByZhCN(ctx, "开关", "model"));
  EXPECT_EQ((*repo->MatchByZhCN(ctx, "总开关", "model"))->TermID, "t3");
}

TEST_F(TermRepositoryTest, UpdateMergesKeepsTextsRaisesTheCounterAndWritesBothFiles) {
  // Every field that the update leaves out has a value here that differs from its default, so a
  // field lost in the merge would be noticed.
  Term seeded = term("t1", "开关", "model", "Switch", "i18n_7");
  seeded.Source = "import";
  seeded.ContentHash = "h1";
  seeded.TranslateStatus = "manual";
  seeded.Reviewed = true;
  seeded.CreatedAt = "2024-01-01T08:00:00+08:00";
  seeded.UpdatedAt = "2024-01-01T08:00:00+08:00";
  auto repo = open({seeded});

  // Holds just the id and one text. Empty strings mean "keep what is stored". A bool has no such
  // empty state, so Reviewed is taken over as false.
  Term change;
  change.TermID = "t1";
  change.EnUS = "Light switch";
  auto merged = repo->Update(ctx, change);
  ASSERT_TRUE(merged) << merged.error().message();
  Term want = seeded;
  want.EnUS = "Light switch";
  want.Reviewed = false;  // taken as given
  // The new time cannot be known beforehand, so it is copied from the answer. That it did change
  // is checked separately below.
  want.UpdatedAt = merged->UpdatedAt;
  EXPECT_EQ(*merged, want);
  EXPECT_NE(merged->UpdatedAt, seeded.UpdatedAt);

  EXPECT_EQ(readFile(dir / "terms_sync.json"), R"({"model":1})");
  // The same change again alters no text but still raises the counter from 1 to 2.
  ASSERT_TRUE(repo->Update(ctx, change));
  EXPECT_EQ(readFile(dir / "terms_sync.json"), R"({"model":2})");
  std::vector<Term> stored;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "terms.json"), stored));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].EnUS, "Light switch");
}

TEST_F(TermRepositoryTest, UpdateOfAnUnknownTermChangesNothing) {
  auto repo = open({term("t1", "开关")});
  auto missing = repo->Update(ctx, term("t9", "x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "term: not found: t9");
  // Callers can recognise the error by its kind as well as by its text.
  EXPECT_TRUE(missing.error().is(mock::ErrTermNotFound));
  // A refused update must leave neither a counters file nor a temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "terms_sync.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "terms.json.tmp"));
}

TEST_F(TermRepositoryTest, TheCounterOfATermWithoutDomainIsModel) {
  auto repo = open({term("t1", "开关", "")});
  ASSERT_TRUE(repo->Update(ctx, term("t1", "")));
  EXPECT_EQ(readFile(dir / "terms_sync.json"), R"({"model":1})");
}

TEST_F(TermRepositoryTest, VersionIsTheNumberOfTermsInTheDomain) {
  // One term in each of "model", "ui" and the empty domain. The empty domain counts its own single
  // term and does not stand for all three.
  auto repo = open({term("t1", "开关"), term("t2", "调光", "ui"), term("t3", "无域", "")});
  auto version = [&](const std::string& d) { return repo->SyncState(ctx, d)->Version; };
  EXPECT_EQ(version("model"), 1);
  EXPECT_EQ(version(""), 1);
  EXPECT_EQ(version("none"), 0);

  auto state = repo->SyncState(ctx, "model");
  EXPECT_EQ(state->Domain, "model");
  EXPECT_EQ(state->Tombstones, 0);
  EXPECT_TRUE(platform::parseRFC3339(state->UpdatedAt));

  // The empty domain in this update keeps t1 in "model", otherwise the count would drop to 0.
  ASSERT_TRUE(repo->Update(ctx, term("t1", "", "", "Switch")));
  EXPECT_EQ(version("model"), 1);  // texts changed, count did not
  ASSERT_TRUE(repo->Create(ctx, term("", "窗帘")));
  // Creating a term does not raise the sync counter but does raise the version, so the two numbers
  // are separate.
  EXPECT_EQ(version("model"), 2);
  // Moving t2 changes both counts: "model" goes from 2 to 3 and "ui" from 1 to 0.
  ASSERT_TRUE(repo->Update(ctx, term("t2", "", "model")));
  EXPECT_EQ(version("model"), 3);
  EXPECT_EQ(version("ui"), 0);
}

TEST_F(TermRepositoryTest, ReadsCountersFromTheDataDirectoryOnly) {
  TempDir work;
  // Relative paths now resolve below work, so a store that looked for pkg/mocks there would find
  // the counter 40 and write 41 instead of 1. The directory must be declared before this object,
  // which is then destroyed first.
  testutil::WorkingDir cd(work.path());
  writeFile(work / "pkg/mocks/terms_sync.json", R"({"model":40})");
  auto repo = open({term("s1", "开关")});
  ASSERT_TRUE(repo->Update(ctx, term("s1", "", "", "Switch")));
  EXPECT_EQ(readFile(dir / "terms_sync.json"), R"({"model":1})");
}

TEST_F(TermRepositoryTest, UnreadableCountersStartEmpty) {
  // Null, a list, a text as number, a fraction and a truncated object: in each case counting
  // starts again and the first update writes 1, with no error to the caller.
  for (const char* text : {"null", "[1]", R"({"model":"x"})", R"({"model":1.5})", "{"}) {
    SCOPED_TRACE(text);
    TempDir d;
    writeFile(d / "terms.json", termsFile({term("t1", "开关")}));
    writeFile(d / "terms_sync.json", text);
    mock::TermRepository repo(d.path());
    ASSERT_TRUE(repo.Update(ctx, term("t1", "")));
    EXPECT_EQ(readFile(d / "terms_sync.json"), R"({"model":1})");
  }
  TempDir d;
  writeFile(d / "terms.json", "[]");
  writeFile(d / "terms_sync.json", R"({"ui":4,"model":2})");
  mock::TermRepository repo(d.path());
  ASSERT_TRUE(repo.Create(ctx, term("", "开关")));
  // The store was empty, so the term created above is t1. The create leaves the counters alone,
  // and this update takes "model" from 2 to 3.
  ASSERT_TRUE(repo.Update(ctx, term("t1", "")));
  // "ui" is kept although nothing touched it, and the keys are written in sorted order, not in the
  // order of the file that was read.
  EXPECT_EQ(readFile(d / "terms_sync.json"), R"({"model":3,"ui":4})");
}

TEST_F(TermRepositoryTest, GetByAnchorFindsTheFirstHolder) {
  // Two stored terms may share an anchor: Create refuses to add such a pair, but a file can hold
  // one. The first in stored order answers.
  auto repo = open({term("a", "x", "model", "", "i18n_5"), term("b", "y", "model", "", "i18n_5")});
  EXPECT_EQ(repo->GetByAnchor(ctx, "i18n_5")->TermID, "a");
  auto none = repo->GetByAnchor(ctx, "i18n_6");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(mock::ErrTermNotFound));
}

}  // namespace

namespace {

TEST_F(TermRepositoryTest, CreateWithAHeldIdentifierOrAnchorIsRefused) {
  auto repo = open({term("t1", "开关", "model", "", "i18n_101")});
  // The first term repeats the id, the second the anchor. Either one alone is enough for a
  // refusal.
  for (const Term& again : {term("t1", "调光"), term("", "调光", "model", "", "i18n_101")}) {
    SCOPED_TRACE(again.TermID + again.Anchor);
    auto refused = repo->Create(ctx, again);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(mock::ErrIDHeld));
  }
  domain::TermFilter all;
  EXPECT_EQ(repo->List(ctx, all)->Total, 1);
  // The refused text must not be found by matching either. The empty domain searches all domains.
  EXPECT_FALSE(*repo->MatchByZhCN(ctx, "调光", ""));
  // The refused creates took no number.
  EXPECT_EQ(repo->Create(ctx, term("", "调光"))->TermID, "t2");
}

// The changes of the model import's match: two new texts, one of them translated, and a
// found term brought up to date.
platform::Status importLike(repository::TermRepository& tx) {
  platform::Context ctx;
  auto a = tx.Create(ctx, term("", "窗帘"));
  if (!a) return std::unexpected(a.error());
  a->EnUS = "Curtain";
  a->TranslateStatus = "auto_translated";
  if (auto st = tx.Update(ctx, *a); !st) return std::unexpected(st.error());
  if (auto b = tx.Create(ctx, term("", "空调")); !b) return std::unexpected(b.error());
  // Inside the unit the earlier changes are seen.
  auto seen = tx.MatchByZhCN(ctx, "窗帘", "model");
  // Checks in turn that the lookup worked, that it found a term and that the term already has the
  // text set by the update above.
  if (!seen || !*seen || (*seen)->EnUS != "Curtain") return platform::fail("unit: not seen");
  Term found = term("t1", "开关");
  found.EnUS = "Switch";
  if (auto st = tx.Update(ctx, found); !st) return std::unexpected(st.error());
  return {};
}

// The stored terms without their time stamps, which differ between runs.
std::string withoutTimes(std::vector<Term> terms) {
  for (auto& t : terms) t.CreatedAt = t.UpdatedAt = "";
  return termsFile(terms);
}

TEST_F(TermRepositoryTest, AUnitStoresWhatTheOneByOneSequenceStoresOrNothing) {
  const std::vector<Term> seed{term("t1", "开关", "model", "", "i18n_101")};
  auto repo = open(seed);
  {
    // Blocks the directory until the end of this scope, so the unit runs but cannot be stored. The
    // checks after the scope expect both memory and files to be as before.
    testutil::BlockedDir full(dir.path());
    EXPECT_FALSE(repo->Batch(ctx, importLike));
  }
  domain::TermFilter all;
  EXPECT_EQ(repo->List(ctx, all)->Total, 1);
  EXPECT_FALSE(*repo->MatchByZhCN(ctx, "窗帘", ""));
  EXPECT_EQ(readFile(dir / "terms.json"), termsFile(seed));
  EXPECT_FALSE(std::filesystem::exists(dir / "terms_sync.json"));

  // The same unit on the same store now succeeds, so the failed attempt left no held ids or
  // anchors behind.
  ASSERT_TRUE(repo->Batch(ctx, importLike));
  TempDir other;
  writeFile(other / "terms.json", termsFile(seed));
  mock::TermRepository oneByOne(other.path());
  ASSERT_TRUE(importLike(oneByOne));

  std::vector<Term> unit, sequence;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "terms.json"), unit));
  ASSERT_TRUE(platform::json::decodeBody(readFile(other / "terms.json"), sequence));
  EXPECT_EQ(withoutTimes(unit), withoutTimes(sequence));
  EXPECT_EQ(readFile(dir / "terms_sync.json"), readFile(other / "terms_sync.json"));
  EXPECT_EQ(readFile(dir / "terms_sync.json"), R"({"model":2})");
  // The counters must agree too. One seed and two creates use the numbers 1 to 3, so the next id
  // is t4 in both stores. Numbers kept from the failed unit would make the first store answer a
  // higher one.
  EXPECT_EQ(repo->Create(ctx, term("", "新"))->TermID,
            oneByOne.Create(ctx, term("", "新"))->TermID);
}

}  // namespace
