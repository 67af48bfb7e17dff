// Every store query that carries a text in its filter finds exactly the record holding that
// text, under both escape rules PocketBase's filter parser has had (before and from v0.39.9),
// for texts with quote marks, backslashes, control characters, separators Go escapes and
// 16 KiB of Chinese; and no filter sent exceeds the server's limits.

#include <gtest/gtest.h>

#include <set>

#include "internal/platform/utf8.h"
#include "internal/repository/pocketbase/captcha_record_store.h"
#include "internal/repository/pocketbase/firmware_repository.h"
#include "internal/repository/pocketbase/model_repository.h"
#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/relational_model_repository.h"
#include "internal/repository/pocketbase/system_log_repository.h"
#include "internal/repository/pocketbase/term_repository.h"
#include "support/pocketbase_stand_in.h"

namespace {

using support::FilterEscapes;

// Appends s whole n times, so a multi-byte character is not cut and the result is n * s.size()
// bytes; n of zero gives an empty string. The long text below counts on that: 5461 copies of the
// three bytes of 汉 make 16,383 bytes, one short of 16 KiB.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The value is a std::string because one text holds a NUL in its middle. The name is what failures
// print, since a text itself may be unprintable or thousands of characters long.
struct Text {
  const char* name;
  std::string value;
};

// 16 KiB of Chinese: 5,461 characters of three bytes.
const std::string kLong = repeat("汉", 5461);

// Must stay below kLong: both are built at run time in the order of their definitions, and entries
// here copy it. The backslash goes in at byte 600, after 200 whole characters, so the text stays
// valid UTF-8. The NUL text is given its length of 3 because a plain literal would end at the NUL.
const std::vector<Text> kTexts = {
    {"plain Chinese", "开关"},
    {"double quotes", "说\"明\""},
    {"single quote", "it's"},
    {"both quote marks", "a\"b'c"},
    {"backslash", "C:\\路径"},
    {"ending in a backslash", "结尾\\"},
    {"backslash before a quote", "a\\\"b"},
    {"escape-like text", "\\n\\u3000"},
    {"line feed", "行一\n行二"},
    {"tab", "a\tb"},
    {"control character", "x\x01y"},
    {"NUL", std::string("a\0b", 3)},
    {"ideographic space", "全角\u3000空格"},
    {"no-break space", "a\u00a0b"},
    {"zero-width space", "a\u200bb"},
    {"LIKE wildcards", "100%_done"},
    {"16 KiB of Chinese", kLong},
    {"16 KiB of Chinese with a backslash", kLong.substr(0, 600) + "\\" + kLong.substr(600)},
    {"16 KiB of Chinese with quotes", repeat("\"汉'", 1365)},
};

// Texts a faulty quoting or decoding would match instead: one more character, one less, the
// backslashes doubled or dropped.
std::vector<std::string> decoys(const std::string& text) {
  std::set<std::string> out{text + "x"};
  if (!text.empty()) {
    // Cuts one character, not one byte: bytes of the form 10xxxxxx continue a UTF-8 character and
    // are stepped over. For "开关" (6 bytes) last goes from 5 to 3, which leaves "开".
    std::size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    out.insert(text.substr(0, last));
  }
  // For a\"b the doubled form is a\\"b and the dropped form a"b. A text without backslashes comes
  // out unchanged in both.
  std::string doubled, dropped;
  for (char c : text) {
    if (c == '\\') doubled += '\\';
    if (c != '\\') dropped += c;
    doubled += c;
  }
  out.insert(doubled);
  out.insert(dropped);
  // The text itself has to go, since it equals both forms above when it has no backslash; a decoy
  // equal to the text would be a second rightful match. The set has already merged decoys that are
  // equal to one another.
  out.erase(text);
  return {out.begin(), out.end()};
}

class FilterTextMatchTest : public ::testing::TestWithParam<FilterEscapes> {
 protected:
  void SetUp() override { pb.setFilterEscapes(GetParam()); }

  // Every filter the stores sent so far fits the server's limits.
  void expectFiltersWithinLimits() {
    for (const auto& r : pb.requests()) {
      std::string filter = r.param("filter");
      EXPECT_LE(filter.size(), pocketbase::kMaxFilterBytes);
    }
  }

  support::PocketBaseStandIn pb;
  // Declared after pb because its initializer calls pb.url() and pb.superuserToken(), and members
  // are built in the order of declaration.
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  platform::Context ctx;
};

TEST_P(FilterTextMatchTest, TermsMatchByTextDomainAndAnchor) {
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.name);
    // A server of its own for each text keeps the records and sync states of one text from
    // answering the queries of another. The fixture's pb is not used here, so the escape rule has
    // to be set again.
    support::PocketBaseStandIn server;
    server.setFilterEscapes(GetParam());
    auto c = std::make_shared<pocketbase::Client>(server.url(), server.superuserToken());
    pocketbase::termRepository terms(c);
    // Each decoy stands once as text and anchor in the domain "model", once as a domain, and once
    // as the domain of a sync state. A query that matches too widely therefore finds a wrong
    // record instead of none.
    for (const auto& d : decoys(t.value)) {
      server.seed("i18n_terms", {{"zh_cn", d}, {"domain", "model"}, {"anchor", d}});
      server.seed("i18n_terms", {{"zh_cn", "x"}, {"domain", d}});
      server.seed("i18n_sync_state", {{"domain", d}, {"version", 7}});
    }
    domain::Term term;
    term.ZhCN = t.value;
    term.Domain = "model";
    term.Anchor = t.value;
    auto byText = terms.Create(ctx, term);
    ASSERT_TRUE(byText) << byText.error().message();
    // The same object now becomes the second term, with the text under test as its domain. The
    // anchor is cleared because the first term already holds it.
    term.ZhCN = "y";
    term.Domain = t.value;
    term.Anchor.clear();
    auto inDomain = terms.Create(ctx, term);
    ASSERT_TRUE(inDomain) << inDomain.error().message();

    auto match = terms.MatchByZhCN(ctx, t.value, "model");
    ASSERT_TRUE(match) << match.error().message();
    // The outer result tells a failed request from an answered one; the optional inside it is
    // empty when no term holds the text.
    ASSERT_TRUE(match->has_value());
    EXPECT_EQ((*match)->TermID, byText->TermID);

    auto anchored = terms.GetByAnchor(ctx, t.value);
    ASSERT_TRUE(anchored) << anchored.error().message();
    EXPECT_EQ(anchored->TermID, byText->TermID);
    // Only the anchor is put back, so this create clashes with the first term. The refusal depends
    // on the anchor being found by its text.
    term.Anchor = t.value;
    EXPECT_FALSE(terms.Create(ctx, term)) << "the anchor is held";

    auto listed = terms.ListByDomain(ctx, t.value);
    ASSERT_TRUE(listed) << listed.error().message();
    // One term and no more: the decoys' terms lie in other domains, and the refused create above
    // left nothing behind.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().TermID, inDomain->TermID);

    auto state = terms.SyncState(ctx, t.value);
    ASSERT_TRUE(state) << state.error().message();
    // No sync state was seeded for this domain, so the 1 comes from the store; a 7 would be a
    // decoy's row.
    EXPECT_EQ(state->Version, 1);

    for (const auto& r : server.requests())
      EXPECT_LE(r.param("filter").size(), pocketbase::kMaxFilterBytes);
  }
}

// Matching many texts at once finds what matching each alone finds: texts with quote marks,
// backslashes and control characters, long texts, texts that begin others, texts held twice
// (the oldest term wins), repeated texts and texts nobody holds; in a domain written as it is
// and in one narrowed by a range; many texts to a request, each within the server's limits.
TEST_P(FilterTextMatchTest, BatchedMatchFindsWhatEachTextFindsAlone) {
  pocketbase::termRepository terms(client);
  // Some strings get in twice: the long text with a backslash has kLong as its decoy with the
  // backslash dropped, and kLong is a text of its own. The count of lone matches below goes
  // through a set for that reason.
  std::vector<std::string> held;
  for (const auto& t : kTexts) {
    held.push_back(t.value);
    for (const auto& d : decoys(t.value)) held.push_back(d);
  }
  for (int i = 0; i < 150; ++i) held.push_back("回路" + std::to_string(i));  // 回路1 begins 回路10
  const std::vector<std::string> domains = {"model", "C:\\域"};
  for (const auto& d : domains) {
    // Older terms in a domain the range of "C:\域" also holds, and newer ones in the domain.
    for (std::size_t i = 0; i < held.size(); i += 7)
      pb.seed("i18n_terms", {{"zh_cn", held[i]}, {"domain", d + "x"}, {"anchor", "other"}});
    // Held in the neighbouring domain only and asked for below, so finding it would mean that the
    // domain was not compared in full.
    pb.seed("i18n_terms", {{"zh_cn", "别域"}, {"domain", d + "x"}});
    // Texts not asked for, within the range of a long one.
    pb.seed("i18n_terms", {{"zh_cn", kLong + "尾"}, {"domain", d}});
    // These have no anchor and come after the "other" terms and before the "newer" ones. An empty
    // anchor in a result therefore marks the oldest term of the right domain.
    for (const auto& h : held) pb.seed("i18n_terms", {{"zh_cn", h}, {"domain", d}});
    for (std::size_t i = 0; i < held.size(); i += 7)
      pb.seed("i18n_terms", {{"zh_cn", held[i]}, {"domain", d}, {"anchor", "newer"}});
  }
  // Asks for all that is held, for one in five of them again, and for four texts the domain does
  // not hold. 回路150 is such a text because the loop above ends at 149.
  std::vector<std::string> asked = held;
  for (std::size_t i = 0; i < held.size(); i += 5) asked.push_back(held[i]);
  for (const auto& extra :
       {std::string("回路150"), kLong + "汉", std::string("\\回路1"), std::string("别域")})
    asked.push_back(extra);

  for (const auto& d : domains) {
    SCOPED_TRACE(d);
    pb.clearRequests();
    auto batched = terms.MatchByZhCNs(ctx, asked, d);
    ASSERT_TRUE(batched) << batched.error().message();
    // Counted before the lone matches below add requests of their own. More than one shows that
    // the texts were split up; at least 20 texts to a request on average means that 200 texts may
    // take 10 requests at most.
    const std::size_t requests = pb.requests().size();
    EXPECT_GT(requests, 1u);
    EXPECT_LE(requests * 20, asked.size());
    expectFiltersWithinLimits();

    repository::TermMatches alone;
    for (const auto& text : asked) {
      auto match = terms.MatchByZhCN(ctx, text, d);
      ASSERT_TRUE(match) << match.error().message();
      if (*match) alone.insert_or_assign(text, std::move(**match));
    }
    // As many matches as there are distinct held texts: none is missed, and the four texts nobody
    // holds add nothing.
    EXPECT_EQ(alone.size(), std::set<std::string>(held.begin(), held.end()).size());
    ASSERT_EQ(batched->size(), alone.size());
    for (const auto& [text, term] : alone) {
      SCOPED_TRACE(text.substr(0, 24));
      ASSERT_TRUE(batched->contains(text));
      EXPECT_EQ(batched->at(text).TermID, term.TermID);
      EXPECT_EQ(term.Anchor, "");
    }
  }
}

TEST_P(FilterTextMatchTest, CatalogueListsMatchTheirTextFields) {
  pocketbase::firmwareRepository firmware(client);
  pocketbase::modelRepository models(client);
  pocketbase::relationalModelRepository relational(client);
  pocketbase::systemLogRepository logs(client);
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.name);
    std::vector<std::string> values = decoys(t.value);
    values.push_back(t.value);
    // All texts share one server here, so the order of kTexts matters. The text after kLong has
    // kLong as a decoy and seeds it a second time, which does no harm because the queries for
    // kLong, which expect one hit, are over by then.
    for (const auto& v : values) {
      pb.seed("firmware", {{"type", v}, {"deleted", false}, {"file_name", t.name}});
      pb.seed("models", {{"model_type", v}, {"status", "active"}, {"remark", t.name}});
      pb.seed("models", {{"model_type", "host"}, {"status", v}, {"remark", t.name}});
      pb.seed("condition_models", {{"status", v}, {"remark", t.name}});
      pb.seed("system_logs", {{"level", v}, {"module", "m"}, {"message", t.name}});
      pb.seed("system_logs", {{"level", "info"}, {"module", v}, {"message", t.name}});
    }
    // The empty keyword leaves the type as the only condition under test. The value is compared as
    // well as the count, since a single hit could still be a decoy.
    auto fw = firmware.List(ctx, {.Type = t.value, .Keyword = ""});
    ASSERT_TRUE(fw) << fw.error().message();
    ASSERT_EQ(fw->size(), 1u);
    EXPECT_EQ(fw->front().Type, t.value);

    auto byType = models.List(ctx, {.Type = t.value});
    ASSERT_TRUE(byType) << byType.error().message();
    EXPECT_EQ(byType->Total, 1);
    auto byStatus = models.List(ctx, {.Status = t.value});
    ASSERT_TRUE(byStatus) << byStatus.error().message();
    ASSERT_EQ(byStatus->Total, 1);
    EXPECT_EQ(byStatus->Items.front().Status, t.value);
    auto conditions = relational.List(ctx, {.Type = "condition", .Status = t.value});
    ASSERT_TRUE(conditions) << conditions.error().message();
    ASSERT_EQ(conditions->Total, 1);
    EXPECT_EQ(conditions->Items.front().Status, t.value);

    auto byLevel = logs.List(ctx, {.Level = t.value});
    ASSERT_TRUE(byLevel) << byLevel.error().message();
    ASSERT_EQ(byLevel->Total, 1);
    EXPECT_EQ(byLevel->Items.front().Level, t.value);
    auto byModule = logs.List(ctx, {.Module = t.value});
    ASSERT_TRUE(byModule) << byModule.error().message();
    ASSERT_EQ(byModule->Total, 1);
    EXPECT_EQ(byModule->Items.front().Module, t.value);
  }
  expectFiltersWithinLimits();
}

TEST_P(FilterTextMatchTest, CaptchaIsTakenByItsId) {
  pocketbase::captchaRecordStore captchas(client, "key", std::chrono::hours(1));
  const auto expires = platform::Time::now().add(std::chrono::minutes(2));
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.name);
    for (const auto& d : decoys(t.value))
      ASSERT_TRUE(captchas.Save(ctx, {.ID = d, .Code = "ABCD", .ExpiresAt = expires}));
    ASSERT_TRUE(captchas.Save(ctx, {.ID = t.value, .Code = "ABCD", .ExpiresAt = expires}));
    auto taken = captchas.GetAndDelete(ctx, t.value);
    ASSERT_TRUE(taken) << taken.error().message();
    ASSERT_TRUE(taken->has_value());
    EXPECT_EQ((*taken)->ID, t.value);
    // Taking the captcha deleted it, so a second take succeeds with an empty optional rather than
    // an error.
    auto again = captchas.GetAndDelete(ctx, t.value);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_FALSE(again->has_value());
  }
  // One record per decoy must be left: each take removed the record of its own text and no
  // lookalike. A lookup that confused the two would leave a different set behind.
  EXPECT_EQ(pb.records("captchas").size(), [] {
    std::size_t n = 0;
    for (const auto& t : kTexts) n += decoys(t.value).size();
    return n;
  }());
  expectFiltersWithinLimits();
}

// GoogleTest allows only letters, digits and underscores in these names, hence the underscores in
// the version numbers.
INSTANTIATE_TEST_SUITE_P(EscapeRules, FilterTextMatchTest,
                         ::testing::Values(FilterEscapes::Fexpr05, FilterEscapes::Fexpr06),
                         [](const auto& info) {
                           return info.param == FilterEscapes::Fexpr05 ? "UpToV0_39_8"
                                                                       : "FromV0_39_9";
                         });

// A condition stays within its stated bounds whatever the text, so that a filter joining
// several conditions can be kept within the server's limits.
TEST(RecordFilterTest, ConditionsStayWithinTheirBounds) {
  // Each text strains a different bound: length alone, both kinds of quote mark, a backslash after
  // 999 plain bytes, four-byte characters, a backslash at the very start, and control characters.
  const std::vector<std::string> texts = {
      kLong,
      repeat("\"'", 8192),
      repeat("a", 999) + "\\",
      repeat("\xF4\x8F\xBF\xBD", 4096),  // U+10FFFD: no code point above it is writable
      "\\" + kLong,
      std::string(16384, '\x01'),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 12));
    auto c = pocketbase::textEquals("zh_cn", text);
    EXPECT_LE(c.expr.size(), pocketbase::kMaxConditionBytes);
    // A range counts as two expressions, one for each bound. As exact is false, the condition may
    // let other texts through, and the caller has to compare the values returned.
    EXPECT_LE(c.expressions, 2);
    EXPECT_FALSE(c.exact);
  }
  // Double quotes are the default, single quotes serve a text that holds a double one, and with
  // both kinds the double one is escaped. A backslash is not written at all: "ab\c" is cut to
  // "ab", and raising its last byte gives the upper bound "ac". With the backslash first nothing
  // is left to compare, so the condition is empty.
  EXPECT_EQ(pocketbase::textEquals("f", "a'b").expr, "f = \"a'b\"");
  EXPECT_EQ(pocketbase::textEquals("f", "a\"b").expr, "f = 'a\"b'");
  EXPECT_EQ(pocketbase::textEquals("f", "a\"b'c").expr, "f = \"a\\\"b'c\"");
  EXPECT_EQ(pocketbase::textEquals("f", "ab\\c").expr, "(f >= \"ab\" && f < \"ac\")");
  EXPECT_EQ(pocketbase::textEquals("f", "\\ab").expr, "");
}

}  // namespace
