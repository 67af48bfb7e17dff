/*
 * Checks a repository that answers hotel and room type queries from two JSON files. The fixture
 * writes both files before each test body runs, and the test then builds its repository on that
 * directory. Further cases use absent or malformed files and a cancelled context, and look at the
 * errors returned.
 */
#include "internal/repository/mock/hotel_repository.h"

#include <gtest/gtest.h>

#include "mock/temp_dir.h"

namespace {

using testutil::TempDir;
using testutil::writeFile;

// The null hotel list and hotel 2's absent Code must survive the round trip, because the result is
// compared as text.
const char* kHotels = R"([{"GroupName":"东区","Hotels":[{"HotelId":1,"HotelName":"A","Code":"HA"},)"
                      R"({"HotelId":2,"HotelName":"B"}]},{"GroupName":"西区","Hotels":null}])";
const char* kRooms = R"([{"RoomTypeId":30,"HotelId":1,"RoomTypeName":"套房"},)"
                     R"({"RoomTypeId":10,"HotelId":2,"RoomTypeName":"大床房"},)"
                     R"({"RoomTypeId":20,"HotelId":1,"RoomTypeName":"双床房"},)"
                     R"({"RoomTypeId":40,"HotelId":-3,"RoomTypeName":"负"}])";

class HotelRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "hotels.json", kHotels);
    writeFile(dir / "room-types.json", kRooms);
  }
  TempDir dir;
  platform::Context ctx;
};

TEST_F(HotelRepositoryTest, HotelGroupsAsInTheFile) {
  mock::HotelRepository repo(dir.path());
  auto groups = repo.FetchHotelGroups(ctx);
  ASSERT_TRUE(groups);
  EXPECT_EQ(*platform::json::toText(platform::json::toValue(*groups)), kHotels);
}

TEST_F(HotelRepositoryTest, RoomTypesOfOneHotelInFileOrder) {
  mock::HotelRepository repo(dir.path());
  struct Case {
    std::int64_t hotel;
    // Hotel 1 has rooms 30 and 20 in file order, so sorting by id would fail; unknown hotel 99
    // gives an empty list, not an error.
    std::vector<std::int64_t> want;
  } cases[] = {{1, {30, 20}}, {2, {10}}, {-3, {40}}, {99, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hotel);
    auto rooms = repo.FetchRoomTypes(ctx, c.hotel);
    ASSERT_TRUE(rooms);
    std::vector<std::int64_t> ids;
    for (const auto& r : *rooms) ids.push_back(r.RoomTypeID);
    EXPECT_EQ(ids, c.want);
  }
}

TEST_F(HotelRepositoryTest, EditsTakeEffectOnlyAfterARestart) {
  mock::HotelRepository repo(dir.path());
  ASSERT_EQ(repo.FetchHotelGroups(ctx)->size(), 2u);
  writeFile(dir / "hotels.json", "[]");
  EXPECT_EQ(repo.FetchHotelGroups(ctx)->size(), 2u);
  // A new repository in the same process still sees two groups, so what was read first outlives
  // the repository that read it.
  mock::HotelRepository another(dir.path());
  EXPECT_EQ(another.FetchHotelGroups(ctx)->size(), 2u);
}

TEST_F(HotelRepositoryTest, MissingOrBrokenFilesAreErrors) {
  TempDir empty;
  testutil::WorkingDir cd(empty.path());  // away from the seeds of the source tree
  // This directory does not exist, so the lookup ends at pkg/mocks under the working directory,
  // the path the error names.
  mock::HotelRepository repo(empty / "nowhere");
  auto groups = repo.FetchHotelGroups(ctx);
  ASSERT_FALSE(groups);
  EXPECT_EQ(groups.error().message(),
            "mock: read data file: open pkg/mocks/hotels.json: no such file or directory");

  TempDir broken;
  // Well-formed JSON of the wrong type must fail too.
  writeFile(broken / "hotels.json", R"([{"GroupName":1}])");
  writeFile(broken / "room-types.json", "not json");
  mock::HotelRepository bad(broken.path());
  EXPECT_FALSE(bad.FetchHotelGroups(ctx));
  EXPECT_FALSE(bad.FetchRoomTypes(ctx, 1));
}

TEST_F(HotelRepositoryTest, CancelledRequests) {
  mock::HotelRepository repo(dir.path());
  platform::Context cancelled;
  cancelled.cancel();
  EXPECT_EQ(repo.FetchHotelGroups(cancelled).error().message(), "hotel.fetch: context canceled");
  EXPECT_EQ(repo.FetchRoomTypes(cancelled, 1).error().message(),
            "hotel.room-types: context canceled");
}

}  // namespace
