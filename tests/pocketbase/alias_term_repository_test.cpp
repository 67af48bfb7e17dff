/*
 * Checks the alias term repository against a test server that stores records, logs the requests it
 * receives and can be told to fail. A test seeds records or forces an answer, calls the
 * repository, and compares both the result and the exact requests sent. The fixture gives each
 * test a new server, client and repository, so the log starts empty; seeding does not appear in
 * it. Record ids are not known beforehand and come from the seeding or create calls.
 */
#include "internal/repository/pocketbase/alias_term_repository.h"

#include <gtest/gtest.h>

#include "internal/platform/json.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using support::PocketBaseStandIn;

const std::string kRecords = "/api/collections/alias_terms/records";

std::string text(const bj::value& v) {
  return *platform::json::toText(v);
}

class AliasTermRepositoryTest : public ::testing::Test {
 protected:
  // Returns a copy of the new record's id, which later paths and expectations need.
  std::string seed(bj::object fields) {
    return std::string(pb.seed("alias_terms", std::move(fields))["id"].as_string());
  }
  // Loosely typed values, as a server whose collection has other field types holds them.
  std::string seedLoose(bj::object fields) {
    return std::string(pb.seedAsStored("alias_terms", std::move(fields))["id"].as_string());
  }

  // Declared before the client, which takes its URL and token while being built. Members are
  // destroyed in reverse order, so the server also outlives the client.
  PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::aliasTermRepository terms{client};
  platform::Context ctx;
};

TEST_F(AliasTermRepositoryTest, ListReadsLooseFieldsInServerOrder) {
  // Of this type range, 2.7 is cut to 2 and the text "3" and the null are dropped, which leaves
  // [1,2,4].
  std::string full = seed({{"name", "廊灯"},
                           {"en_us", "Corridor light"},
                           {"anchor", "i18n_3"},
                           {"term_id", "t3"},
                           {"type_range", bj::array{1, 2.7, "3", nullptr, 4}},
                           {"io_type", "DO"},
                           {"group_id", "g1"},
                           {"published", true},
                           {"enabled", true},
                           {"status", "published"}});
  // A text that holds a JSON list of integers is parsed into that list.
  std::string textRange = seedLoose({{"name", "夜灯"}, {"type_range", "[5,6]"}});
  // Wrong types read as empty, false or unset; a text holding no integer list leaves the
  // type range unset.
  std::string odd = seedLoose({{"name", 7},
                               {"en_us", nullptr},
                               {"type_range", "[1.5]"},
                               {"published", "true"},
                               {"enabled", 1},
                               {"status", bj::array{}}});

  auto list = terms.List(ctx);
  ASSERT_TRUE(list.has_value()) << list.error().message();
  // Optional texts are left out when empty, but name, typeRange, published and enabled are written
  // even when empty, null or false.
  EXPECT_EQ(text(platform::json::toValue(*list)),
            R"([{"id":")" + full +
                R"(","name":"廊灯","enUs":"Corridor light","anchor":"i18n_3","termId":"t3",)"
                R"("typeRange":[1,2,4],"ioType":"DO","groupId":"g1","published":true,)"
                R"("enabled":true,"status":"published"},)"
                R"({"id":")" +
                textRange +
                R"(","name":"夜灯","typeRange":[5,6],"published":false,"enabled":false},)"
                R"({"id":")" +
                odd + R"(","name":"","typeRange":null,"published":false,"enabled":false}])");
  // Three records fit into one page of 1000, so no second page is asked for. %40rowid is @rowid in
  // percent-encoding and sorts by insertion.
  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target(), kRecords + "?page=1&perPage=1000&sort=%40rowid");

  pb.failList("alias_terms", 500);
  auto failed = terms.List(ctx);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "pocketbase: GET " + kRecords +
                "?page=1&perPage=1000&sort=%40rowid -> 500: " + PocketBaseStandIn::errorBody(500));
}

TEST_F(AliasTermRepositoryTest, CreateSendsEveryFieldButTheId) {
  domain::AliasTerm term{"mine", "廊灯", "Corridor", "",    "t1",   std::vector<std::int64_t>{},
                         "DI",   "",     true,       false, "draft"};
  auto stored = terms.Create(ctx, term);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  // The caller's id "mine" is not used: the body checked below ends with a new id of 15
  // characters, under which the record is stored.
  EXPECT_EQ(stored->ID.size(), 15u);
  // With the new id taken over, the two records can be compared as a whole.
  term.ID = stored->ID;
  EXPECT_EQ(*stored, term);
  // An empty type range travels as [] and comes back as [], not null.
  EXPECT_EQ(text(domain::toJson(*stored)).find(R"("typeRange":[])") != std::string::npos, true);

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, kRecords);
  EXPECT_EQ(sent[0].body,
            R"({"name":"廊灯","en_us":"Corridor","anchor":"","term_id":"t1","type_range":[],)"
            R"("io_type":"DI","group_id":"","published":true,"enabled":false,"status":"draft",)"
            R"("id":")" +
                stored->ID + "\"}");

  // Forces the next answer to be a 400, whose status and body must both reach the error text.
  pb.answerNext(1, 400);
  auto failed = terms.Create(ctx, term);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "pocketbase: POST " + kRecords + " -> 400: " + PocketBaseStandIn::errorBody(400));
}

TEST_F(AliasTermRepositoryTest, UpdateOverwritesWithEmptyValues) {
  std::string id = seed({{"name", "廊灯"},
                         {"en_us", "Corridor"},
                         {"type_range", bj::array{1}},
                         {"enabled", true},
                         {"status", "published"}});
  // Members not set here must still be sent: PocketBase leaves fields missing from a PATCH
  // unchanged, so omitting them would keep Corridor and [1].
  domain::AliasTerm term;
  term.ID = id;
  term.Name = "过道灯";
  auto stored = terms.Update(ctx, term);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(*stored, term);

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PATCH");
  EXPECT_EQ(sent[0].path, kRecords + "/" + id);
  // The id appears in the path only. An unset type range travels as null, where a set but empty
  // one travels as [].
  EXPECT_EQ(sent[0].body,
            R"({"name":"过道灯","en_us":"","anchor":"","term_id":"","type_range":null,)"
            R"("io_type":"","group_id":"","published":false,"enabled":false,"status":""})");

  // Update does not fetch first, so an unknown id shows up as a 404 to the PATCH itself.
  term.ID = "nope";
  auto unknown = terms.Update(ctx, term);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(),
            "pocketbase: PATCH " + kRecords + "/nope -> 404: " + PocketBaseStandIn::errorBody(404));
}

TEST_F(AliasTermRepositoryTest, DeleteFetchesFirst) {
  std::string id = seed({{"name", "廊灯"}});
  // The order matters: the first case deletes the record that the second then fails to find. A
  // failed fetch, even a 500, is reported as not found and no DELETE follows. The slash in a/b is
  // sent as %2F, since a bare one would split the id into two path segments.
  struct Case {
    std::string name, id;
    int fetchStatus;  // an answer forced on the fetch; 0 for none
    std::string wantError;
    std::vector<std::string> wantSent;
  } cases[] = {
      {"existing", id, 0, "", {"GET " + kRecords + "/" + id, "DELETE " + kRecords + "/" + id}},
      {"deleted already", id, 0, "alias_term: not found: " + id, {"GET " + kRecords + "/" + id}},
      {"fetch fails otherwise",
       "x1",
       500,
       "alias_term: not found: x1",
       {"GET " + kRecords + "/x1"}},
      {"id stays one segment",
       "a/b",
       0,
       "alias_term: not found: a/b",
       {"GET " + kRecords + "/a%2Fb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of the case before, so the exact comparison below sees only this one's.
    pb.clearRequests();
    if (c.fetchStatus) pb.answerNext(1, c.fetchStatus);
    auto st = terms.Delete(ctx, c.id);
    if (c.wantError.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message(), c.wantError);
      EXPECT_TRUE(st.error().is(pocketbase::ErrAliasTermNotFound));
    }
    std::vector<std::string> sent;
    for (const auto& r : pb.requests()) sent.push_back(r.method + " " + r.path);
    EXPECT_EQ(sent, c.wantSent);
  }
  EXPECT_TRUE(pb.records("alias_terms").empty());
}

}  // namespace
