#include "internal/repository/pocketbase/hotel_repository.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "internal/platform/json.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

class HotelRepositoryTest : public ::testing::Test {
 protected:
  support::PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::hotelRepository hotels{client};
  platform::Context ctx;
};

std::string text(const bj::value& v) {
  // Dereferences without a check, so the value must be one that toText can serialize.
  return *platform::json::toText(v);
}

TEST_F(HotelRepositoryTest, GroupsInOrderOfFirstMention) {
  pb.seed("hotels", {{"hotel_id", 1}, {"hotel_name", "A"}, {"code", "HA"}, {"group_name", "东区"}});
  // The double 2.0 is expected back as the integer 2. Both the missing code here and the empty one
  // on hotel 3 leave Code out of the JSON.
  pb.seed("hotels", {{"hotel_id", 2.0}, {"hotel_name", "B"}, {"group_name", "西区"}});
  pb.seed("hotels", {{"hotel_id", 3}, {"hotel_name", "C"}, {"code", ""}, {"group_name", "东区"}});
  // No group, odd types: a server whose collection has other field types.
  pb.seedAsStored("hotels", {{"hotel_id", "4"}, {"hotel_name", 5}});

  auto groups = hotels.FetchHotelGroups(ctx);
  ASSERT_TRUE(groups.has_value()) << groups.error().message();
  // Hotel 3 joins the first group although hotel 2 was seeded between them. The last record still
  // appears: its string id "4" becomes 0, its numeric name becomes empty, and it lands in a group
  // named "".
  EXPECT_EQ(text(platform::json::toValue(*groups)),
            R"([{"GroupName":"东区","Hotels":[{"HotelId":1,"HotelName":"A","Code":"HA"},)"
            R"({"HotelId":3,"HotelName":"C"}]},)"
            R"({"GroupName":"西区","Hotels":[{"HotelId":2,"HotelName":"B"}]},)"
            R"({"GroupName":"","Hotels":[{"HotelId":0,"HotelName":""}]}])");

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target(), "/api/collections/hotels/records?page=1&perPage=1000&sort=%40rowid");
  EXPECT_TRUE(pb.acceptsToken(sent[0].authorization));
}

TEST_F(HotelRepositoryTest, NoHotelsAndClientErrors) {
  auto groups = hotels.FetchHotelGroups(ctx);
  ASSERT_TRUE(groups.has_value());
  EXPECT_TRUE(groups->empty());

  pb.failList("hotels", 500);
  groups = hotels.FetchHotelGroups(ctx);
  ASSERT_FALSE(groups.has_value());
  EXPECT_EQ(
      groups.error().message(),
      "pocketbase: GET /api/collections/hotels/records?page=1&perPage=1000&sort=%40rowid -> 500: " +
          support::PocketBaseStandIn::errorBody(500));
}

TEST_F(HotelRepositoryTest, RoomTypesOfOneHotelSortedById) {
  auto room = [&](int id, int hotel, const char* name) {
    pb.seed("room_types", {{"room_type_id", id},
                           {"hotel_id", hotel},
                           {"room_type_name", name},
                           {"room_type_code", "C" + std::to_string(id)},
                           {"firmware_l2", "L2"},
                           {"firmware_l4", "L4"},
                           {"config_version", 3},
                           {"updated_at", "2026-01-02T03:04:05Z"}});
  };
  // Ids are seeded out of order, with hotel 6 mixed in, so both sorting and filtering show in the
  // result.
  room(30, 5, "套房");
  room(10, 5, "大床房");
  room(99, 6, "别家");
  room(20, 5, "双床房");

  auto rooms = hotels.FetchRoomTypes(ctx, 5);
  ASSERT_TRUE(rooms.has_value()) << rooms.error().message();
  ASSERT_EQ(rooms->size(), 3u);
  EXPECT_EQ((*rooms)[0].RoomTypeID, 10);
  EXPECT_EQ((*rooms)[1].RoomTypeID, 20);
  EXPECT_EQ((*rooms)[2].RoomTypeID, 30);
  EXPECT_EQ(text(toJson((*rooms)[0])),
            R"({"RoomTypeId":10,"HotelId":5,"RoomTypeName":"大床房","RoomTypeCode":"C10",)"
            R"("FirmwareL2":"L2","FirmwareL4":"L4","ConfigVersion":3,)"
            R"("UpdatedAt":"2026-01-02T03:04:05Z"})");

  auto none = hotels.FetchRoomTypes(ctx, 7);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  // Taken before the failing fetch below, so the count covers just hotels 5 and 7.
  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target(),
            "/api/collections/room_types/records?filter=hotel_id+%3D+5&page=1&perPage=1000");
  // param gives the decoded filter, while target above keeps the encoded form.
  EXPECT_EQ(sent[1].param("filter"), "hotel_id = 7");

  pb.failList("room_types", 403);
  auto failed = hotels.FetchRoomTypes(ctx, -1);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message().starts_with(
      "pocketbase: GET /api/collections/room_types/records?filter=hotel_id+%3D+-1&page=1"))
      << failed.error().message();
}

}  // namespace
