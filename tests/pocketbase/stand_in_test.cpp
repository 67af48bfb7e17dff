// The PocketBase stand-in must answer as the real server does, or the store tests prove
// nothing: its filters, paging and record shapes are checked here.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "internal/platform/quote.h"
#include "internal/repository/pocketbase/client.h"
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

TEST(StandIn, RecordsListsAndErrors) {
  support::PocketBaseStandIn pb;
  pocketbase::Client client(pb.url(), "");
  platform::Context ctx;
  for (int i = 0; i < 5; ++i) pb.seed("rooms", {{"n", i}});

  auto page = client.Do(ctx, "GET", "/api/collections/rooms/records?page=2&perPage=2");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ((*page)["page"], 2);
  EXPECT_EQ((*page)["perPage"], 2);
  EXPECT_EQ((*page)["totalItems"], 5);
  EXPECT_EQ((*page)["totalPages"], 3);
  ASSERT_EQ((*page)["items"].as_array().size(), 2u);
  const auto& item = (*page)["items"].as_array()[0].as_object();
  EXPECT_EQ(item.at("n"), 2);
  EXPECT_EQ(item.at("collectionName"), "rooms");
  EXPECT_TRUE(item.at("collectionId").as_string().starts_with("pbc_"));
  std::string created(item.at("created").as_string());
  ASSERT_EQ(created.size(), 24u);  // YYYY-MM-DD hh:mm:ss.sssZ
  EXPECT_EQ(created[10], ' ');
  EXPECT_EQ(created[19], '.');
  EXPECT_EQ(created.back(), 'Z');

  // A created record keeps a given 15-character id; other ids are refused.
  auto made = client.Do(ctx, "POST", "/api/collections/rooms/records",
                        bj::object{{"id", "fixedid00000001"}, {"n", 9}});
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ((*made)["id"], "fixedid00000001");
  EXPECT_FALSE(client.Do(ctx, "POST", "/api/collections/rooms/records", bj::object{{"id", "x"}}));

  auto badFilter = client.List(ctx, "rooms", "n = = 1", 1, 10);
  ASSERT_FALSE(badFilter.has_value());
  EXPECT_NE(badFilter.error().message().find("-> 400"), std::string::npos);

  EXPECT_EQ(support::PocketBaseStandIn::errorBody(404),
            R"({"data":{},"message":"The requested resource wasn't found.","status":404})");
  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].param("perPage"), "2");
  EXPECT_EQ(sent[1].json().at("n"), 9);
  EXPECT_EQ(sent[3].param("filter"), "n = = 1");
}

}  // namespace
