#include "internal/repository/pocketbase/model_group_repository.h"

#include <gtest/gtest.h>

#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

class ModelGroupRepositoryTest : public ::testing::Test {
 protected:
  // Returns the id of the stored record, which the tests need for paths and for comparing order.
  std::string seed(bj::object fields) {
    return std::string(pb.seed("model_groups", std::move(fields))["id"].as_string());
  }
  // Loosely typed values, as a server whose collection has other field types holds them.
  std::string seedLoose(bj::object fields) {
    return std::string(pb.seedAsStored("model_groups", std::move(fields))["id"].as_string());
  }

  // Has to exist before the client, which takes its address and token on construction.
  support::PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::modelGroupRepository groups{client};
  platform::Context ctx;
};

// The groups are seeded with sort orders 9, 1.9 and "3" and have to come back in that same
// sequence, so sort_order does not decide the order of the list. It is still read: 1.9 is cut to
// 1, and the text "3" is not a number and gives 0. A name that is a number and a null en_us both
// read as empty.
TEST_F(ModelGroupRepositoryTest, ListInServerOrderWithLooseFields) {
  std::string b = seed({{"name", "窗帘设备"}, {"en_us", "Curtain"}, {"sort_order", 9}});
  std::string a = seed(
      {{"name", "照明设备"}, {"en_us", "Lighting"}, {"description", "灯"}, {"sort_order", 1.9}});
  std::string c = seedLoose({{"name", 7}, {"en_us", nullptr}, {"sort_order", "3"}});

  auto list = groups.List(ctx);
  ASSERT_TRUE(list.has_value()) << list.error().message();
  ASSERT_EQ(list->size(), 3u);
  struct Want {
    std::string id, name, enUs, description;
    std::int64_t sortOrder;
  } want[] = {
      {b, "窗帘设备", "Curtain", "", 9},
      {a, "照明设备", "Lighting", "灯", 1},
      {c, "", "", "", 0},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& g = (*list)[i];
    EXPECT_EQ(g.ID, want[i].id);
    EXPECT_EQ(g.Name, want[i].name);
    EXPECT_EQ(g.EnUS, want[i].enUs);
    EXPECT_EQ(g.Description, want[i].description);
    EXPECT_EQ(g.SortOrder, want[i].sortOrder);
  }
  ASSERT_EQ(pb.requests().size(), 1u);
  // %40 is the encoded "@" of @rowid, the key that gives the order in which records were added.
  EXPECT_EQ(pb.requests()[0].target(),
            "/api/collections/model_groups/records?page=1&perPage=1000&sort=%40rowid");
}

TEST_F(ModelGroupRepositoryTest, CreateSendsFourFieldsAndTakesTheServersId) {
  auto stored = groups.Create(ctx, {"mg1", "空调设备", "HVAC", "冷暖", 3});
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_NE(stored->ID, "mg1");
  // A PocketBase record id has 15 characters; the "mg1" passed in is not used.
  EXPECT_EQ(stored->ID.size(), 15u);
  EXPECT_EQ(stored->Name, "空调设备");
  EXPECT_EQ(stored->SortOrder, 3);

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/api/collections/model_groups/records");
  EXPECT_EQ(sent[0].bodyWithoutId(),
            R"({"name":"空调设备","en_us":"HVAC","description":"冷暖","sort_order":3})");
  EXPECT_EQ(pb.records("model_groups").size(), 1u);

  // The next request is answered with 400, whatever it holds, to see how a refused create is
  // reported.
  pb.answerNext(1, 400);
  auto failed = groups.Create(ctx, {"", "x", "", "", 0});
  ASSERT_FALSE(failed.has_value());
  // The prefix names the repository and the operation; the client's text with method, path, status
  // and answer follows it unchanged.
  EXPECT_EQ(failed.error().message(),
            "model_group: create: pocketbase: POST /api/collections/model_groups/records -> 400: " +
                support::PocketBaseStandIn::errorBody(400));
}

// An empty field is sent like any other, so the empty description clears the stored "d" instead of
// leaving it in place.
TEST_F(ModelGroupRepositoryTest, UpdateReplacesTheFourFields) {
  std::string id =
      seed({{"name", "旧"}, {"en_us", "Old"}, {"description", "d"}, {"sort_order", 1}});
  auto stored = groups.Update(ctx, {id, "新", "New", "", 4});
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(stored->ID, id);
  EXPECT_EQ(stored->Name, "新");
  EXPECT_EQ(stored->Description, "");
  EXPECT_EQ(stored->SortOrder, 4);

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PATCH");
  EXPECT_EQ(sent[0].path, "/api/collections/model_groups/records/" + id);
  // The id goes into the path and not into the body of a PATCH, so the body can be compared whole.
  EXPECT_EQ(sent[0].body, R"({"name":"新","en_us":"New","description":"","sort_order":4})");

  auto unknown = groups.Update(ctx, {"mg9", "x", "", "", 0});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(),
            "model_group: update: pocketbase: PATCH /api/collections/model_groups/records/mg9 -> "
            "404: " +
                support::PocketBaseStandIn::errorBody(404));
}

TEST_F(ModelGroupRepositoryTest, DeleteByIdErrorsUnchanged) {
  std::string id = seed({{"name", "x"}});
  ASSERT_TRUE(groups.Delete(ctx, id).has_value());
  EXPECT_TRUE(pb.records("model_groups").empty());

  // Delete sends its DELETE without looking the record up first, so a missing group shows as the
  // 404 of that request.
  auto again = groups.Delete(ctx, id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "pocketbase: DELETE /api/collections/model_groups/records/" +
                                         id +
                                         " -> 404: " + support::PocketBaseStandIn::errorBody(404));

  // An id from the API path stays one path segment.
  EXPECT_FALSE(groups.Delete(ctx, "../../hotels/records").has_value());
  // Dots and slashes are both encoded, "." as %2E and "/" as %2F, so the id cannot lead the
  // request to another collection.
  EXPECT_EQ(pb.requests().back().path,
            "/api/collections/model_groups/records/%2E%2E%2F%2E%2E%2Fhotels%2Frecords");
}

}  // namespace
