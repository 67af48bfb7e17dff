#pragma once

#include <string>

#include "internal/repository/hotel_repository.h"

namespace mock {

// The hotel catalogue from the data files "hotels.json" (a list of hotel groups, returned as
// it is) and "room-types.json" (the room types of all hotels). Both are read through the file
// cache, so edits of the files take effect at the next start. A missing or undecodable file
// is an error, not an empty list.
class HotelRepository : public repository::HotelRepository {
 public:
  explicit HotelRepository(std::string dataDir) : dataDir_(std::move(dataDir)) {}

  // "hotel.fetch".
  platform::Result<std::vector<domain::HotelGroup>> FetchHotelGroups(
      const platform::Context& ctx) override;
  // "hotel.room-types": the room types whose `HotelId` is `hotelId`, in file order.
  platform::Result<std::vector<domain::RoomType>> FetchRoomTypes(const platform::Context& ctx,
                                                                 std::int64_t hotelId) override;

 private:
  const std::string dataDir_;
};

}  // namespace mock
