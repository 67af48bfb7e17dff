/*
 * Answers the hotel list and the room types of one hotel, passing the service's data on as JSON. A
 * service failure becomes a fixed 500 that does not carry its cause.
 */
#include "internal/handler/hotel_handler.h"

#include "internal/handler/params.h"
#include "internal/handler/response.h"

namespace handler {

namespace {

constexpr ErrorAnswer kBadHotelID{400, "BAD_HOTEL_ID", "酒店编号非法"};
constexpr ErrorAnswer kHotelFetchFailed{500, "HOTEL_FETCH_FAILED", "获取酒店数据失败"};
constexpr ErrorAnswer kRoomFetchFailed{500, "ROOM_FETCH_FAILED", "获取房型列表失败"};

}  // namespace

void HotelHandler::FetchHotelGroups(http::Request& r, http::Response& w) const {
  auto groups = hotels_.FetchHotelGroups(r.context);
  if (!groups) return writeError(w, kHotelFetchFailed);
  writeOK(w, platform::json::toValue(*groups));
}

void HotelHandler::FetchRoomTypes(http::Request& r, http::Response& w) const {
  // Parsed before the service is called, so an id that is not a decimal number gets 400 and causes
  // no lookup.
  auto hotelId = parseDecimal(r.param("hotelId"));
  if (!hotelId) return writeError(w, kBadHotelID);
  auto rooms = hotels_.FetchRoomTypes(r.context, *hotelId);
  if (!rooms) return writeError(w, kRoomFetchFailed);
  writeOK(w, platform::json::toValue(*rooms));
}

}  // namespace handler
