#pragma once

// The hotel catalogue the studio picks a room type from: hotel groups with their hotels, and
// the room types of each hotel. The JSON keys of these records start with a capital letter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/json.h"

namespace domain {

struct Hotel {
  std::int64_t HotelID = 0;  // "HotelId"
  std::string HotelName;     // "HotelName"
  std::string Code;          // "Code", omitted when empty
};

struct HotelGroup {
  std::string GroupName;                     // "GroupName"
  std::optional<std::vector<Hotel>> Hotels;  // "Hotels", null when never set
};

struct RoomType {
  std::int64_t RoomTypeID = 0;     // "RoomTypeId"
  std::int64_t HotelID = 0;        // "HotelId"
  std::string RoomTypeName;        // "RoomTypeName"
  std::string RoomTypeCode;        // "RoomTypeCode", omitted when empty
  std::string FirmwareID;          // "FirmwareId", omitted when empty
  std::string FirmwareName;        // "FirmwareName", omitted when empty
  std::string FirmwareL2;          // "FirmwareL2", omitted when empty
  std::string FirmwareL4;          // "FirmwareL4", omitted when empty
  std::int64_t ConfigVersion = 0;  // "ConfigVersion"
  std::string UpdatedAt;           // "UpdatedAt"
};

platform::json::bj::value toJson(const Hotel& h);
platform::Status decodeJson(const platform::json::bj::value& v, Hotel& h);
platform::json::bj::value toJson(const HotelGroup& g);
platform::Status decodeJson(const platform::json::bj::value& v, HotelGroup& g);
platform::json::bj::value toJson(const RoomType& r);
platform::Status decodeJson(const platform::json::bj::value& v, RoomType& r);

}  // namespace domain
