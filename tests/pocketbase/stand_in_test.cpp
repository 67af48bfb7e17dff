// The PocketBase stand-in must answer as the real server does, or the store tests prove
// nothing: its filters, paging and record shapes are checked here.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <thread>

#include "internal/platform/quote.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/schema.h"
#include "support/pocketbase_filter.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

TEST(StandInFilter, Expressions) {
  const bj::object rec = bj::parse(R"({"hotel_id":5,"room_type_id":7,"name":"东区 \"A\"",
      "deleted":false,"ratio":2.5,"type":"MCU","empty":null})")
                             .as_object();
  struct Case {
    std::string filter;
    bool want;
  } cases[] = {
      {"", true},
      {"hotel_id = 5", true},
      {"hotel_id = 5 && room_type_id = 7", true},
      {"hotel_id = 5 && room_type_id = 8", false},
      {"hotel_id = 4 || room_type_id = 7", true},
      {"hotel_id = 4 || room_type_id = 7 && name = \"x\"", false},  // && binds tighter
      {"(hotel_id = 4 || room_type_id = 7) && deleted = false", true},
      {"hotel_id != 5", false},
      {"name = " + platform::quote("东区 \"A\""), true},
      {"name = 'x' || type = \"MCU\"", true},
      {"type = \"mcu\"", false},
      {"type ~ \"cu\"", true},
      {"ratio > 2 && ratio < 3 && hotel_id >= 5 && hotel_id <= 5", true},
      {"deleted = true", false},
      {"missing = false && missing = 0 && missing = \"\" && empty = \"\"", true},
      {"missing != \"x\"", true},
      {"hotel_id = \"5\"", false},
      {"hotel_id = room_type_id", false},
      {"name = \"\\u4e1c\\u533a \\\"A\\\"\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    std::string error;
    auto f = support::PocketBaseFilter::parse(c.filter, error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->matches(rec), c.want);
  }
  for (std::string bad :
       std::vector<std::string>{"hotel_id", "hotel_id = ", "(a = 1", "a = 1 &&", "a = \"open",
                                "a == 1", "a = 1 b = 2", std::string(500, '(') + "a = 1"}) {
    SCOPED_TRACE(bad.substr(0, 40));
    std::string error;
    EXPECT_FALSE(support::PocketBaseFilter::parse(bad, error));
    EXPECT_FALSE(error.empty());
  }
}

// A page holds at most 1,000 records and 30 unless asked (tools/search/provider.go, v0.39.11).
TEST(StandIn, PerPageFollowsPocketBasesBounds) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), pb.superuserToken());
  platform::Context ctx;
  for (int i = 0; i < 1001; ++i) pb.seed("model_groups", {{"sort_order", i}});
  struct Case {
    std::string query;
    int wantPerPage;
  } cases[] = {{"", 30},
               {"&perPage=0", 30},
               {"&perPage=-5", 30},
               {"&perPage=1000", 1000},
               {"&perPage=5000", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto page = client.Do(ctx, "GET", "/api/collections/model_groups/records?page=1" + c.query);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ((*page)["perPage"], c.wantPerPage);
    EXPECT_EQ((*page)["items"].as_array().size(), static_cast<std::size_t>(c.wantPerPage));
    EXPECT_EQ((*page)["totalItems"], 1001);
  }
}

TEST(StandIn, RecordsListsAndErrors) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), pb.superuserToken());
  platform::Context ctx;
  for (int i = 0; i < 5; ++i) pb.seed("model_groups", {{"sort_order", i}});

  auto page =
      client.Do(ctx, "GET", "/api/collections/model_groups/records?page=2&perPage=2&sort=@rowid");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ((*page)["page"], 2);
  EXPECT_EQ((*page)["perPage"], 2);
  EXPECT_EQ((*page)["totalItems"], 5);
  EXPECT_EQ((*page)["totalPages"], 3);
  ASSERT_EQ((*page)["items"].as_array().size(), 2u);
  const auto& item = (*page)["items"].as_array()[0].as_object();
  EXPECT_EQ(item.at("sort_order"), 2);
  EXPECT_EQ(item.at("collectionName"), "model_groups");
  EXPECT_TRUE(item.at("collectionId").as_string().starts_with("pbc_"));
  std::string created(item.at("created").as_string());
  ASSERT_EQ(created.size(), 24u);  // YYYY-MM-DD hh:mm:ss.sssZ
  EXPECT_EQ(created[10], ' ');
  EXPECT_EQ(created[19], '.');
  EXPECT_EQ(created.back(), 'Z');

  // A created record keeps a given 15-character id; other ids are refused.
  auto made = client.Do(ctx, "POST", "/api/collections/model_groups/records",
                        bj::object{{"id", "fixedid00000001"}, {"sort_order", 9}});
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ((*made)["id"], "fixedid00000001");
  EXPECT_FALSE(
      client.Do(ctx, "POST", "/api/collections/model_groups/records", bj::object{{"id", "x"}}));

  auto badFilter = client.List(ctx, "model_groups", "sort_order = = 1", 1, 10);
  ASSERT_FALSE(badFilter.has_value());
  EXPECT_NE(badFilter.error().message().find("-> 400"), std::string::npos);

  EXPECT_EQ(support::PocketBaseStandIn::errorBody(404),
            R"({"data":{},"message":"The requested resource wasn't found.","status":404})");
  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].param("perPage"), "2");
  EXPECT_EQ(sent[1].json().at("sort_order"), 9);
  EXPECT_EQ(sent[3].param("filter"), "sort_order = = 1");
}

// Quoted texts as each of PocketBase's filter parsers reads them: up to v0.39.8 only a backslash
// before the quote mark is removed and a quote mark after a backslash never ends the text; from
// v0.39.9 Go's escapes are decoded.
TEST(StandInFilter, EscapeRulesOfBothParsers) {
  using support::FilterEscapes;
  struct Case {
    std::string literal;  // as written in the filter
    std::string fexpr05;  // the text it is read as; "!" when the filter is refused
    std::string fexpr06;
  } cases[] = {
      {R"("abc")", "abc", "abc"},      {R"('a"b')", "a\"b", "a\"b"},
      {R"("a\"b")", "a\"b", "a\"b"},   {R"("a'b")", "a'b", "a'b"},
      {R"("a\\b")", "a\\\\b", "a\\b"}, {R"("a\\")", "!", "a\\"},
      {R"("a\nb")", "a\\nb", "a\nb"},  {R"("a\u3000b")", "a\\u3000b", "a\u3000b"},
      {"\"a\tb\"", "a\tb", "a\tb"},    {std::string("\"a\0b\"", 6), "!", "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    for (auto [escapes, want] : {std::pair{FilterEscapes::Fexpr05, c.fexpr05},
                                 std::pair{FilterEscapes::Fexpr06, c.fexpr06}}) {
      std::string error;
      auto f = support::PocketBaseFilter::parse("t = " + c.literal, error, escapes);
      if (want == "!") {
        EXPECT_FALSE(f) << static_cast<int>(escapes);
        continue;
      }
      ASSERT_TRUE(f) << error;
      EXPECT_TRUE(f->matches(bj::object{{"t", want}})) << static_cast<int>(escapes);
    }
  }
}

// tools/search/provider.go: a filter of more than 3,500 bytes, or of more than 200
// comparisons, is refused with 400.
TEST(StandIn, RefusesFiltersBeyondPocketBaseLimits) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), pb.superuserToken());
  platform::Context ctx;
  auto comparisons = [](int n) {
    std::string f = "id = 0";
    for (int i = 1; i < n; ++i) f += " || id = " + std::to_string(i);
    return f;
  };
  const std::string longest = "name = \"" + std::string(3500 - 9, 'a') + "\"";
  ASSERT_EQ(longest.size(), 3500u);
  EXPECT_TRUE(client.List(ctx, "model_groups", longest, 1, 10));
  auto tooLong = client.List(ctx, "model_groups", longest + " ", 1, 10);
  ASSERT_FALSE(tooLong);
  EXPECT_NE(tooLong.error().message().find("-> 400"), std::string::npos);
  EXPECT_TRUE(client.List(ctx, "model_groups", comparisons(200), 1, 10));
  EXPECT_FALSE(client.List(ctx, "model_groups", comparisons(201), 1, 10));
}

// PocketBase adds no ORDER BY without a sort: the stand-in answers in an order unrelated to
// creation, the same for every request so pages fit together; "@rowid" is creation order.
TEST(StandIn, UnsortedListsComeInNoParticularOrder) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), pb.superuserToken());
  platform::Context ctx;
  std::vector<std::int64_t> created;
  for (int i = 0; i < 12; ++i) {
    pb.seed("model_groups", {{"sort_order", i}});
    created.push_back(i);
  }
  auto orders = [&](std::string_view sort) {
    auto all = client.ListAll(ctx, "model_groups", "", {}, sort);
    EXPECT_TRUE(all);
    std::vector<std::int64_t> out;
    for (const auto& r : all.value_or(std::vector<bj::object>{}))
      out.push_back(r.at("sort_order").as_int64());
    return out;
  };
  auto unsorted = orders("");
  EXPECT_NE(unsorted, created);
  EXPECT_TRUE(std::is_permutation(unsorted.begin(), unsorted.end(), created.begin()));
  EXPECT_EQ(orders(""), unsorted);
  EXPECT_EQ(orders("@rowid"), created);
  std::vector<std::int64_t> paged;
  for (int page = 1; page <= 4; ++page) {
    auto p = client.List(ctx, "model_groups", "", page, 3);
    ASSERT_TRUE(p);
    for (const auto& r : p->items) paged.push_back(r.at("sort_order").as_int64());
  }
  EXPECT_EQ(paged, unsorted);
}

// PocketBase reads a record before changing or deleting it, outside any transaction: raises
// by "version+" that overlap lose some, deletes that overlap all succeed. In a batch (one
// transaction) neither happens.
TEST(StandIn, OverlappingRaisesAndDeletesAsPocketBaseDoesThem) {
  support::PocketBaseStandIn pb;
  pb.setRaceWindow(std::chrono::milliseconds(50));
  platform::Context ctx;
  auto state = pb.seed("i18n_sync_state", {{"domain", "model"}, {"version", 0}});
  const std::string path =
      "/api/collections/i18n_sync_state/records/" + std::string(state.at("id").as_string());
  const bj::value raise(bj::object{{"version+", 1}});
  // 8 clients send at once; the number of successful answers.
  const std::string token = pb.superuserToken();
  auto race = [&](auto send) {
    std::vector<std::thread> threads;
    std::atomic<int> ready{0}, ok{0};
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        pocketbase::Client client(pb.url(), token);
        for (++ready; ready.load() < 8;) std::this_thread::yield();
        if (send(client)) ++ok;
      });
    for (auto& t : threads) t.join();
    return ok.load();
  };
  EXPECT_EQ(
      race([&](pocketbase::Client& c) { return c.Do(ctx, "PATCH", path, raise).has_value(); }), 8);
  EXPECT_LT(pb.record("i18n_sync_state", std::string(state.at("id").as_string()))
                ->at("version")
                .as_int64(),
            8);

  auto batchOf = [&](std::string_view method, const bj::value* body) {
    bj::object request{{"method", method}, {"url", path}};
    if (body) request["body"] = *body;
    return bj::array{std::move(request)};
  };
  const auto before = pb.record("i18n_sync_state", std::string(state.at("id").as_string()))
                          ->at("version")
                          .as_int64();
  EXPECT_EQ(race([&](pocketbase::Client& c) {
              return c.Batch(ctx, batchOf("PATCH", &raise)).has_value();
            }),
            8);
  EXPECT_EQ(pb.record("i18n_sync_state", std::string(state.at("id").as_string()))->at("version"),
            before + 8);

  EXPECT_GT(race([&](pocketbase::Client& c) { return c.Do(ctx, "DELETE", path).has_value(); }), 1);
  state = pb.seed("i18n_sync_state", {{"domain", "model"}, {"version", 0}});
  const std::string again =
      "/api/collections/i18n_sync_state/records/" + std::string(state.at("id").as_string());
  EXPECT_EQ(race([&](pocketbase::Client& c) {
              return c.Batch(ctx, bj::array{bj::object{{"method", "DELETE"}, {"url", again}}})
                  .has_value();
            }),
            1);
}

// Where a request does not fit the schema, the stand-in answers as PocketBase does, so a
// field a store uses but the schema lacks fails a test.
TEST(StandIn, StrictWhereARequestDoesNotFitTheSchema) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), pb.superuserToken());
  platform::Context ctx;
  pb.seed("block_types", {{"code", 3}, {"name", "A"}, {"sort_order", 2}});
  pb.seed("block_types", {{"code", 1}, {"name", "B"}, {"sort_order", 1}});

  // Filter and sort on an unknown field: 400 with the error shape, and nothing listed.
  for (std::string query :
       {"filter=" + pocketbase::formEncode("colour = 1"),
        "filter=" + pocketbase::formEncode("code = 1 && x.y = 2"), std::string("sort=-colour")}) {
    SCOPED_TRACE(query);
    auto r = client.Do(ctx, "GET", "/api/collections/block_types/records?" + query);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message().find("-> 400: {\"data\":{},\"message\":"), std::string::npos)
        << r.error().message();
  }
  auto sorted = client.Do(ctx, "GET", "/api/collections/block_types/records?sort=-code");
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ((*sorted)["items"].as_array()[0].at("name"), "A");

  // Unknown fields are dropped, fields not sent hold their type's empty value, values are
  // cast to the field's type, autodate fields are the server's.
  auto made = client.Do(
      ctx, "POST", "/api/collections/block_types/records",
      bj::object{{"code", "7"}, {"colour", "red"}, {"enabled", 1}, {"created", "yesterday"}});
  ASSERT_TRUE(made.has_value());
  EXPECT_FALSE(made->contains("colour"));
  EXPECT_EQ(made->at("code"), 7);
  EXPECT_EQ(made->at("enabled"), true);
  EXPECT_EQ(made->at("name"), "");
  EXPECT_EQ(made->at("sort_order"), 0);
  EXPECT_NE(made->at("created"), "yesterday");
  EXPECT_FALSE(pb.records("block_types").back().contains("colour"));

  // The number modifiers add to and subtract from the stored value.
  std::string id(made->at("id").as_string());
  auto raised = client.Do(ctx, "PATCH", "/api/collections/block_types/records/" + id,
                          bj::object{{"sort_order+", 5}, {"code-", 2}});
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->at("sort_order"), 5);
  EXPECT_EQ(raised->at("code"), 5);

  // A create or change that breaks a unique index is refused with validation_not_unique.
  pb.seed("i18n_sync_state", {{"domain", "model"}, {"version", 1}});
  auto twice = client.Do(ctx, "POST", "/api/collections/i18n_sync_state/records",
                         bj::object{{"domain", "model"}, {"version", 1}});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(
      twice.error().message(),
      "pocketbase: POST /api/collections/i18n_sync_state/records -> 400: "
      R"({"data":{"domain":{"code":"validation_not_unique","message":"Value must be unique."}},)"
      R"("message":"Failed to create record.","status":400})");
  auto other = pb.seed("i18n_sync_state", {{"domain", "ui"}});
  auto moved = client.Do(
      ctx, "PATCH",
      "/api/collections/i18n_sync_state/records/" + std::string(other.at("id").as_string()),
      bj::object{{"domain", "model"}});
  ASSERT_FALSE(moved.has_value());
  EXPECT_NE(moved.error().message().find("Failed to update record."), std::string::npos);
  EXPECT_EQ(pb.records("i18n_sync_state").size(), 2u);

  // A collection the schema does not hold.
  auto missing = client.Do(ctx, "GET", "/api/collections/rooms/records");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find("-> 404: "), std::string::npos);
  EXPECT_NE(missing.error().message().find("Missing collection context."), std::string::npos);
}

TEST(StandIn, CollectionsApiNeedsTheSuperuserAndRefusesRetyping) {
  support::PocketBaseStandIn pb(support::PocketBaseStandIn::Start::NoCollections);
  pb.setSuperuser("root@example.com", "pw");
  pocketbase::Client client(pb.url(), "");
  platform::Context ctx;
  ASSERT_FALSE(client.Do(ctx, "GET", "/api/collections").has_value());  // not logged in yet
  auto login = client.Do(ctx, "POST", "/api/collections/_superusers/auth-with-password",
                         bj::object{{"identity", "root@example.com"}, {"password", "pw"}});
  ASSERT_TRUE(login.has_value());
  client.SetToken(std::string(login->at("token").as_string()));

  auto made = client.Do(ctx, "POST", "/api/collections",
                        bj::parse(R"({"name":"t","fields":[{"name":"a","type":"number"}]})"));
  ASSERT_TRUE(made.has_value()) << made.error().message();
  auto again = client.Do(ctx, "POST", "/api/collections", bj::parse(R"({"name":"t"})"));
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().message().find("validation_collection_name_exists"), std::string::npos);

  // The id field was added; retyping "a" is refused.
  const auto& fields = made->at("fields").as_array();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].at("name"), "id");
  bj::object retyped = fields[1].as_object();
  retyped["type"] = "text";
  auto changed = client.Do(ctx, "PATCH", "/api/collections/t",
                           bj::object{{"fields", bj::array{fields[0], retyped}}});
  ASSERT_FALSE(changed.has_value());
  EXPECT_NE(changed.error().message().find("validation_field_type_change"), std::string::npos);

  // A unique index the records already break is refused.
  pb.seed("t", {{"a", 1}});
  pb.seed("t", {{"a", 1}});
  auto indexed =
      client.Do(ctx, "PATCH", "/api/collections/t",
                bj::object{{"indexes", bj::array{"CREATE UNIQUE INDEX `u` ON `t` (`a`)"}}});
  ASSERT_FALSE(indexed.has_value());
  EXPECT_EQ(pb.collectionDefinition("t")->at("indexes").as_array().size(), 0u);
}

}  // namespace
