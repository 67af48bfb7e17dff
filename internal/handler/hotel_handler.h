#pragma once

#include "internal/platform/http.h"
#include "internal/service/hotel_service.h"

namespace handler {

// GET /api/hotels and GET /api/hotels/{hotelId}/room-types.
class HotelHandler {
 public:
  explicit HotelHandler(const service::HotelService& hotels) : hotels_(hotels) {}

  // data: the list of hotel groups.
  void FetchHotelGroups(platform::http::Request& r, platform::http::Response& w) const;
  // data: the room types of the hotel in the path.
  void FetchRoomTypes(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::HotelService& hotels_;
};

}  // namespace handler
