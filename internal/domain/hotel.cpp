/*
 * Converts hotels, hotel groups and room types to JSON values and back. A group carries its hotels
 * as a nested list, so a change to the hotel keys also changes the group's JSON.
 */
#include "internal/domain/hotel.h"

namespace domain {

namespace json = platform::json;
namespace bj = json::bj;

// HotelId is written even when 0; an empty Code gives no key.
bj::value toJson(const Hotel& h) {
  return json::ObjectBuilder()
      .add("HotelId", h.HotelID)
      .add("HotelName", h.HotelName)
      .addNonEmpty("Code", h.Code);
}

platform::Status decodeJson(const bj::value& v, Hotel& h) {
  return json::Fields()
      .add("HotelId", h.HotelID)
      .add("HotelName", h.HotelName)
      .add("Code", h.Code)
      .decode(v);
}

bj::value toJson(const HotelGroup& g) {
  return json::ObjectBuilder().add("GroupName", g.GroupName).add("Hotels", g.Hotels);
}

platform::Status decodeJson(const bj::value& v, HotelGroup& g) {
  return json::Fields().add("GroupName", g.GroupName).add("Hotels", g.Hotels).decode(v);
}

// The code and firmware texts drop out one by one when empty, so one firmware key can appear
// without the others; ConfigVersion stays even at 0.
bj::value toJson(const RoomType& r) {
  return json::ObjectBuilder()
      .add("RoomTypeId", r.RoomTypeID)
      .add("HotelId", r.HotelID)
      .add("RoomTypeName", r.RoomTypeName)
      .addNonEmpty("RoomTypeCode", r.RoomTypeCode)
      .addNonEmpty("FirmwareId", r.FirmwareID)
      .addNonEmpty("FirmwareName", r.FirmwareName)
      .addNonEmpty("FirmwareL2", r.FirmwareL2)
      .addNonEmpty("FirmwareL4", r.FirmwareL4)
      .add("ConfigVersion", r.ConfigVersion)
      .add("UpdatedAt", r.UpdatedAt);
}

// Keys that toJson leaves out when empty are bound here too, so that filled values survive a round
// trip.
platform::Status decodeJson(const bj::value& v, RoomType& r) {
  return json::Fields()
      .add("RoomTypeId", r.RoomTypeID)
      .add("HotelId", r.HotelID)
      .add("RoomTypeName", r.RoomTypeName)
      .add("RoomTypeCode", r.RoomTypeCode)
      .add("FirmwareId", r.FirmwareID)
      .add("FirmwareName", r.FirmwareName)
      .add("FirmwareL2", r.FirmwareL2)
      .add("FirmwareL4", r.FirmwareL4)
      .add("ConfigVersion", r.ConfigVersion)
      .add("UpdatedAt", r.UpdatedAt)
      .decode(v);
}

}  // namespace domain
