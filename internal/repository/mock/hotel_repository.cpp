/*
 * Answers each catalogue query by checking the context, then filling a local list through readJSON
 * and passing on the first error.
 */
#include "internal/repository/mock/hotel_repository.h"

#include "internal/repository/mock/data_files.h"

namespace mock {

platform::Result<std::vector<domain::HotelGroup>> HotelRepository::FetchHotelGroups(
    const platform::Context& ctx) {
  if (auto e = platform::ctxErr(ctx, "hotel.fetch")) return std::unexpected(*e);
  std::vector<domain::HotelGroup> groups;
  if (auto st = readJSON(mockDataPath(dataDir_, "hotels.json"), groups); !st)
    return std::unexpected(st.error());
  return groups;
}

platform::Result<std::vector<domain::RoomType>> HotelRepository::FetchRoomTypes(
    const platform::Context& ctx, std::int64_t hotelId) {
  if (auto e = platform::ctxErr(ctx, "hotel.room-types")) return std::unexpected(*e);
  std::vector<domain::RoomType> all;
  if (auto st = readJSON(mockDataPath(dataDir_, "room-types.json"), all); !st)
    return std::unexpected(st.error());
  std::vector<domain::RoomType> mine;
  // `all` belongs to this call, so matches are moved out instead of copied; the id is compared
  // before the move empties the record.
  for (auto& r : all)
    if (r.HotelID == hotelId) mine.push_back(std::move(r));
  // A hotel id that matches no record gives an empty list, not an error.
  return mine;
}

}  // namespace mock
