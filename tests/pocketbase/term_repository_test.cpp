#include "internal/repository/pocketbase/term_repository.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

// gtest builds a new fixture for each test, so every test starts with an empty server and no
// recorded requests.
class TermRepositoryTest : public ::testing::Test {
 protected:
  // Writes to the server without going through the repository, so the domain's version is not
  // raised and Create's check for a held anchor is bypassed. Returns the new record's id.
  std::string seedTerm(const char* zh, const char* domain, const char* anchor = "",
                       const char* en = "") {
    return std::string(pb.seed("i18n_terms", {{"anchor", anchor},
                                              {"domain", domain},
                                              {"zh_cn", zh},
                                              {"en_us", en},
                                              {"reviewed", false}})["id"]
                           .as_string());
  }
  // Reads through the repository, so the call itself adds a request to the log: check request
  // counts before calling it. A domain without a sync record gives 0, while a failed read gives
  // -1, which no expected version equals.
  std::int64_t version(const std::string& domain) {
    auto state = terms.SyncState(ctx, domain);
    EXPECT_TRUE(state.has_value());
    return state ? state->Version : -1;
  }
  // Keeps the list's order, so comparing the result also checks the sorting.
  static std::vector<std::string> ids(const std::vector<domain::Term>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.TermID);
    return out;
  }

  // Must stay declared before the client, whose initializer asks it for the URL and token. Members
  // are destroyed in reverse, so the server also outlives the client and the repository.
  support::PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::termRepository terms{client};
  platform::Context ctx;
};

TEST_F(TermRepositoryTest, CreateSendsEightFieldsWithAClockAnchorAndRaisesTheDomain) {
  // Anchor is left empty, which makes Create generate one.
  domain::Term term;
  term.Domain = "model";
  term.ZhCN = "开关";
  term.Source = "manual";
  term.TranslateStatus = "pending";
  auto stored = terms.Create(ctx, term);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(stored->TermID.size(), 15u);
  EXPECT_FALSE(stored->CreatedAt.empty());
  EXPECT_EQ(stored->UpdatedAt, stored->CreatedAt);

  // The term and its domain's first version in one batch.
  auto sent = pb.requests();
  // With no anchor given there is nothing to look up, so the read of the sync state is the only
  // request before the batch.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target(),
            "/api/collections/i18n_sync_state/records?filter=domain+%3D+%22model%22&page=1&"
            "perPage=1000&sort=%40rowid");
  EXPECT_EQ(sent[1].method + " " + sent[1].path, "POST /api/batch");
  const std::string anchor = stored->Anchor;
  // Five characters of prefix and 19 digits. The next two checks pin both parts: rfind from
  // position 0 can match only at the very start, and the digit search begins behind the prefix.
  ASSERT_EQ(anchor.size(), 5u + 19u) << anchor;
  EXPECT_EQ(anchor.rfind("i18n_", 0), 0u);
  EXPECT_EQ(anchor.find_first_not_of("0123456789", 5), std::string::npos);
  const bj::value sentBatch = sent[1].json();
  const bj::array& batch = sentBatch.at("requests").as_array();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].at("method"), "POST");
  EXPECT_EQ(batch[0].at("url"), "/api/collections/i18n_terms/records");
  // A copy, so that the id can be taken out and the rest compared as a whole object; a missing or
  // an additional field would both fail.
  bj::object termFields = batch[0].at("body").as_object();
  // The id travels in the request, so it is known before the server answers and a term can be
  // looked for by it even when the answer is lost.
  EXPECT_EQ(termFields.at("id"), bj::value(stored->TermID));
  termFields.erase("id");
  EXPECT_EQ(termFields, (bj::object{{"anchor", anchor},
                                    {"domain", "model"},
                                    {"zh_cn", "开关"},
                                    {"en_us", ""},
                                    {"source", "manual"},
                                    {"reviewed", false},
                                    {"content_hash", ""},
                                    {"translate_status", "pending"}}));
  // The domain has no sync record yet, so the batch creates one at version 1 instead of raising
  // it.
  EXPECT_EQ(batch[1].at("method"), "POST");
  EXPECT_EQ(batch[1].at("url"), "/api/collections/i18n_sync_state/records");
  EXPECT_EQ(batch[1].at("body").at("domain"), "model");
  EXPECT_EQ(batch[1].at("body").at("version"), 1);

  // A given anchor is kept once no stored term carries it; the existing sync record is
  // raised in place.
  term.Anchor = "i18n_7";
  pb.clearRequests();
  auto second = terms.Create(ctx, term);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Anchor, "i18n_7");
  sent = pb.requests();
  // Anchor lookup, sync state read, batch.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target(),
            "/api/collections/i18n_terms/records?filter=anchor+%3D+%22i18n_7%22&page=1&"
            "perPage=1000&sort=%40rowid");
  const bj::value raise = sent[2].json().at("requests").at(1);
  EXPECT_EQ(raise.at("method"), "PATCH");
  EXPECT_EQ(raise.at("url"),
            bj::value("/api/collections/i18n_sync_state/records/" +
                      std::string(pb.records("i18n_sync_state")[0].at("id").as_string())));
  // The "+" suffix makes PocketBase add to the stored number. Sending a computed version instead
  // would let two writers who read the same value overwrite each other's raise.
  EXPECT_EQ(raise.at("body"), (bj::object{{"version+", 1}}));
  EXPECT_EQ(version("model"), 2);

  // A second term with that anchor is refused and nothing is sent.
  pb.clearRequests();
  auto again = terms.Create(ctx, term);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().is(pocketbase::ErrAnchorHeld));
  EXPECT_EQ(again.error().message(), "term: anchor already held: i18n_7");
  // The one request is the anchor lookup. Count it before version() below, which sends another.
  EXPECT_EQ(pb.requests().size(), 1u);
  EXPECT_EQ(pb.records("i18n_terms").size(), 2u);
  EXPECT_EQ(version("model"), 2);
}

// A term is stored with its domain's raise or not at all: a failure of either write, or of
// the batch, stores neither; a batch whose answer was lost counts as done when the term is
// found stored; another writer creating the domain's sync record first makes it a raise.
TEST_F(TermRepositoryTest, TheTermAndItsRaiseAreWrittenTogetherOrNotAtAll) {
  using Drop = support::PocketBaseStandIn::Drop;
  // One failure and its outcome: fault arms the server, ok says whether Create must report
  // success.
  struct Case {
    const char* name;
    std::function<void(support::PocketBaseStandIn&)> fault;
    bool ok;
  } cases[] = {
      {"term create fails",
       [](auto& s) { s.answerNext(1, 400, "", "/api/collections/i18n_terms", "POST"); }, false},
      {"raise fails",
       [](auto& s) { s.answerNext(1, 500, "", "/api/collections/i18n_sync_state", "PATCH"); },
       false},
      {"sync state unreadable", [](auto& s) { s.failList("i18n_sync_state", 500); }, false},
      {"batch dropped before", [](auto& s) { s.dropNext(1, Drop::BeforeApplying, "/api/batch"); },
       false},
      {"batch dropped after", [](auto& s) { s.dropNext(1, Drop::AfterApplying, "/api/batch"); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A server of its own per case keeps the counts below independent and leaves the fixture's
    // server unused for the race after the loop.
    support::PocketBaseStandIn server;
    // An existing record at 3 makes the second write a PATCH, which the "raise fails" case relies
    // on.
    server.seed("i18n_sync_state", {{"domain", "model"}, {"version", 3}});
    pocketbase::termRepository store{
        std::make_shared<pocketbase::Client>(server.url(), server.superuserToken())};
    c.fault(server);
    auto created = store.Create(ctx, {.Domain = "model", .ZhCN = "灯"});
    EXPECT_EQ(created.has_value(), c.ok) << (created ? "" : created.error().message());
    EXPECT_EQ(server.records("i18n_terms").size(), c.ok ? 1u : 0u);
    // 3 becomes 4 when the batch was applied, including the case whose answer was lost, and stays
    // 3 otherwise.
    EXPECT_EQ(server.records("i18n_sync_state").at(0).at("version"), c.ok ? 4 : 3);
  }

  // The sync record appears between this create's read and its batch: sent again as a raise.
  pb.answerNext(1, 200, R"({"items":[],"page":1,"perPage":200,"totalItems":0,"totalPages":0})",
                "/api/collections/i18n_sync_state/records", "GET");
  pb.seed("i18n_sync_state", {{"domain", "model"}, {"version", 5}});
  auto raced = terms.Create(ctx, {.Domain = "model", .ZhCN = "灯"});
  ASSERT_TRUE(raced.has_value()) << raced.error().message();
  // One term although the batch went out twice: the refused first batch must not have left its
  // term behind.
  EXPECT_EQ(pb.records("i18n_terms").size(), 1u);
  EXPECT_EQ(pb.records("i18n_sync_state").size(), 1u);
  // 5 + 1, so the raise was applied to the stored record and not to the empty answer the create
  // had read.
  EXPECT_EQ(version("model"), 6);

  // The PATCH of an unknown id fails the batch, and the raise sent with it is undone: the version
  // stays 6.
  auto unknown = terms.Update(ctx, {.TermID = "nope", .Domain = "model"});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_NE(unknown.error().message().find("answered 404"), std::string::npos);
  EXPECT_EQ(version("model"), 6);
}

TEST_F(TermRepositoryTest, UpdateOverwritesTheEightFieldsAndRaisesTheGivenDomain) {
  std::string id = pb.seed("i18n_terms", {{"anchor", "i18n_1"},
                                          {"domain", "model"},
                                          {"zh_cn", "开关"},
                                          {"en_us", "Switch"},
                                          {"source", "import"},
                                          {"reviewed", true},
                                          {"content_hash", "h"},
                                          {"translate_status", "auto_translated"}})["id"]
                       .as_string()
                       .c_str();
  // The term sits in "model" and moves to "ui"; only "ui" has a sync record.
  pb.seed("i18n_sync_state", {{"domain", "ui"}, {"version", 4}});
  // EnUS, Source, Reviewed and ContentHash are left at their defaults on purpose: Update must
  // clear the stored values, not keep them. The trailing space in ZhCN must survive as well.
  domain::Term changed{.TermID = id,
                       .Anchor = "i18n_2",
                       .Domain = "ui",
                       .ZhCN = "开关 ",
                       .TranslateStatus = "manual"};
  auto stored = terms.Update(ctx, changed);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  // Index 1 is the batch. Just one request precedes it, so a changed anchor is not looked up first
  // as it is in Create.
  EXPECT_EQ(pb.requests()[1].json().at("requests").at(0).at("url"),
            bj::value("/api/collections/i18n_terms/records/" + id));
  EXPECT_EQ(pb.requests()[1].json().at("requests").at(0).at("method"), "PATCH");
  // The timestamps come from the server and are copied from the answer; all other fields must
  // equal what was sent.
  domain::Term want = changed;
  want.CreatedAt = stored->CreatedAt;
  want.UpdatedAt = stored->UpdatedAt;
  EXPECT_EQ(*stored, want);
  EXPECT_EQ(pocketbase::toTerm(*pb.record("i18n_terms", id)), want);
  EXPECT_EQ(version("ui"), 5);
  // The domain the term left is not raised and still reads as 0.
  EXPECT_EQ(version("model"), 0);
}

TEST_F(TermRepositoryTest, RecordsWithLooseFieldsReadAsEmpty) {
  // Values of the wrong type are not converted: the number 5 gives no anchor and the text "true"
  // does not count as reviewed. An absent "updated" reads as empty too.
  EXPECT_EQ(pocketbase::toTerm({{"id", "x"},
                                {"anchor", 5},
                                {"zh_cn", nullptr},
                                {"reviewed", "true"},
                                {"created", "2026-05-01 10:00:00.000Z"}}),
            (domain::Term{.TermID = "x", .CreatedAt = "2026-05-01 10:00:00.000Z"}));
}

TEST_F(TermRepositoryTest, ListFiltersDomainOnTheServerAndKeywordOverChineseAndAnchor) {
  // Two terms share 开关 across domains, and one anchor is in upper case, so that domain, keyword
  // and letter case can be told apart.
  std::string a = seedTerm("开关", "model", "i18n_101", "Switch");
  std::string b = seedTerm("窗帘", "model", "I18N_202", "Curtain");
  std::string c = seedTerm("开关面板", "ui", "i18n_303", "Panel");
  // wantFilter is what the server is asked, and it stays empty for keywords because the repository
  // matches those itself, after trimming the spaces. wantTotal counts the matches before paging:
  // page 2 of size 2 over three terms holds one item, yet the total is 3. A page or size below 1
  // still lists all three.
  struct Case {
    const char* name;
    domain::TermFilter filter;
    std::string wantFilter;
    std::vector<std::string> want;
    std::int64_t wantTotal;
  } cases[] = {
      {"all", {}, "", {a, b, c}, 3},
      {"domain", {.Domain = "model"}, "domain = \"model\"", {a, b}, 2},
      {"keyword in Chinese", {.Keyword = " 开关 "}, "", {a, c}, 2},
      {"keyword in anchor, any case", {.Keyword = "i18n_2"}, "", {b}, 1},
      {"English is not searched", {.Keyword = "switch"}, "", {}, 0},
      {"page 2 of 2", {.Page = 2, .PageSize = 2}, "", {c}, 3},
      {"page beyond the end", {.Page = 9, .PageSize = 2}, "", {}, 3},
      {"page and size below 1", {.Page = 0, .PageSize = 0}, "", {a, b, c}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pb.clearRequests();
    auto page = terms.List(ctx, c.filter);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(ids(page->Items), c.want);
    EXPECT_EQ(page->Total, c.wantTotal);
    // Paging and keyword search must not cost further reads.
    ASSERT_EQ(pb.requests().size(), 1u);
    EXPECT_EQ(pb.requests()[0].param("filter"), c.wantFilter);
  }
  // A failed read is an error, not an empty page.
  pb.failList("i18n_terms", 500);
  EXPECT_FALSE(terms.List(ctx, {}).has_value());
}

TEST_F(TermRepositoryTest, ByDomainAndMatchesUseExactValues) {
  std::string model = seedTerm("开关", "model");
  std::string none = seedTerm("开关", "");
  std::string quoted = seedTerm("\"大\"灯\\", "model");
  // Differs from the first term by a leading space alone, so it must not turn up as a match.
  seedTerm(" 开关", "model");

  // Here an empty domain is a value to match, unlike in List, where it means no restriction.
  auto all = terms.ListByDomain(ctx, "");
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(ids(*all), std::vector<std::string>{none});
  EXPECT_EQ(pb.requests().back().param("filter"), "domain = \"\"");

  // An empty want stands for no match, which is a success holding no term and not an error.
  struct Case {
    std::string text, domain, want;
  } cases[] = {
      {"开关", "model", model}, {"开关", "", none}, {"\"大\"灯\\", "model", quoted},
      {"大灯", "model", ""},    {"开关", "ui", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + "|" + c.domain);
    pb.clearRequests();
    auto match = terms.MatchByZhCN(ctx, c.text, c.domain);
    ASSERT_TRUE(match.has_value()) << match.error().message();
    EXPECT_EQ(*match ? (*match)->TermID : "", c.want);
    ASSERT_EQ(pb.requests().size(), 1u);
    EXPECT_EQ(pb.requests()[0].path, "/api/collections/i18n_terms/records");
  }
  // The log was cleared in each round, so this is the request of the last case.
  EXPECT_EQ(pb.requests()[0].param("filter"), "zh_cn = \"开关\" && domain = \"ui\"");

  pb.clearRequests();
  // The texts include a repeated one and one that no term has. The text ending in a backslash is
  // asked for as a range: 灰 is the code point right after 灯, so the range covers whatever starts
  // with "大"灯. That is wider than the text itself, so returned records still need an exact
  // comparison.
  auto matches = terms.MatchByZhCNs(ctx, {"开关", "无", "\"大\"灯\\", "开关"}, "model");
  ASSERT_TRUE(matches.has_value());
  ASSERT_EQ(pb.requests().size(), 1u);  // the texts share one filter
  EXPECT_EQ(pb.requests()[0].param("filter"),
            "domain = \"model\" && (zh_cn = \"开关\" || zh_cn = \"无\" || "
            "(zh_cn >= '\"大\"灯' && zh_cn < '\"大\"灰'))");
  // The repeated text yields one entry, and 无 has none at all.
  ASSERT_EQ(matches->size(), 2u);
  EXPECT_EQ(matches->at("开关").TermID, model);
  EXPECT_EQ(matches->at("\"大\"灯\\").TermID, quoted);

  pb.clearRequests();
  // One failing answer is armed, so a second attempt would succeed. The count of 1 shows that the
  // read is not repeated.
  pb.answerNext(1, 500, "", "/api/collections/i18n_terms");
  EXPECT_FALSE(terms.MatchByZhCNs(ctx, {"开关", "开关"}, "model").has_value());
  EXPECT_EQ(pb.requests().size(), 1u);
}

TEST_F(TermRepositoryTest, SyncStateReadsTheFirstRecordOrZero) {
  // A domain without a record is not an error; it reads as version 0 under the name asked for.
  auto fresh = terms.SyncState(ctx, "model");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->Domain, "model");
  EXPECT_EQ(fresh->Version, 0);
  EXPECT_EQ(fresh->Tombstones, 0);
  EXPECT_EQ(fresh->UpdatedAt, "");

  pb.seed("i18n_sync_state", {{"domain", "model"}, {"version", 7.0}});
  // A second record of the domain, as a server without the unique index may hold.
  pb.seedAsStored("i18n_sync_state", {{"domain", "model"}, {"version", 9}});
  // The record stored first wins, not the highest version. Its 7.0 also shows that a number stored
  // as a double is read.
  EXPECT_EQ(version("model"), 7);
  pb.failList("i18n_sync_state", 500);
  EXPECT_FALSE(terms.SyncState(ctx, "model").has_value());
}

TEST_F(TermRepositoryTest, GetByAnchorTakesTheFirstTermWithIt) {
  std::string first = seedTerm("开关", "model", "i18n_5");
  // Seeding allows the duplicate that Create would refuse.
  seedTerm("开关2", "ui", "i18n_5");
  auto found = terms.GetByAnchor(ctx, "i18n_5");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->TermID, first);
  // Unlike MatchByZhCN, finding nothing is an error here, and it names the anchor.
  auto missing = terms.GetByAnchor(ctx, "i18n_6");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "term: not found: i18n_6");
}

TEST_F(TermRepositoryTest, ConcurrentChangesOfOneDomainRaiseItOnceEach) {
  // A slow server widens the gap between the read and the write of every raise.
  pb.setDelay(std::chrono::milliseconds(2));
  std::vector<std::string> ids;
  // Seeding raises nothing, so the domain has no sync record when the threads start and they also
  // race to create it.
  for (int i = 0; i < 4; ++i) ids.push_back(seedTerm(("词" + std::to_string(i)).c_str(), "model"));
  constexpr int kPerThread = 3;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the outer loop changes it while the threads run. Even threads
    // create terms; odd ones update, with t / 2 giving 1, 3, 5, 7 the terms 0 to 3, so no two
    // threads update the same term.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (t % 2 == 0)
          EXPECT_TRUE(terms.Create(ctx, {.Domain = "model", .ZhCN = "新"}).has_value());
        else
          EXPECT_TRUE(terms.Update(ctx, {.TermID = ids[t / 2], .Domain = "model", .ZhCN = "改"})
                          .has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 3 changes make 24; a lost raise would leave less, a repeated one more.
  EXPECT_EQ(version("model"), 8 * kPerThread);
  EXPECT_EQ(pb.records("i18n_sync_state").size(), 1u);
}

}  // namespace
