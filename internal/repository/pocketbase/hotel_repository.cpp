/*
 * Reads the hotel catalogue through the client and turns flat records into domain values. Both
 * fetches ask for the whole matching list first, end early if that fails, and otherwise build
 * their result in memory. Hotels are folded into groups by name as the records go by, while room
 * types are mapped one to one and put in order afterwards.
 */
#include "internal/repository/pocketbase/hotel_repository.h"

#include <algorithm>
#include <string>

#include "internal/repository/pocketbase/record_filter.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

platform::Result<std::vector<domain::HotelGroup>> hotelRepository::FetchHotelGroups(
    const platform::Context& ctx) {
  auto records = client_->ListAll(ctx, "hotels", "", {}, kOldestFirst);
  if (!records) return std::unexpected(records.error());
  std::vector<domain::HotelGroup> groups;
  for (const auto& r : *records) {
    domain::Hotel hotel{intVal(r, "hotel_id"), strVal(r, "hotel_name"), strVal(r, "code")};
    std::string name = strVal(r, "group_name");
    // A linear search over the groups built so far keeps them in first-met order, which a map
    // sorted by name would lose. Records with the group names B, A, B give B with two hotels, then
    // A with one.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const domain::HotelGroup& g) { return g.GroupName == name; });
    if (group == groups.end()) {
      groups.push_back({std::move(name), std::vector<domain::Hotel>{}});
      // push_back may move the vector's storage, so the iterator from the search is no longer
      // valid and is taken anew.
      group = groups.end() - 1;
    }
    // Hotels can be dereferenced without a test because each group here is made with an empty
    // list, not a missing one.
    group->Hotels->push_back(std::move(hotel));
  }
  return groups;
}

platform::Result<std::vector<domain::RoomType>> hotelRepository::FetchRoomTypes(
    const platform::Context& ctx, std::int64_t hotelId) {
  auto records = client_->ListAll(ctx, "room_types", "hotel_id = " + std::to_string(hotelId));
  if (!records) return std::unexpected(records.error());
  std::vector<domain::RoomType> roomTypes;
  roomTypes.reserve(records->size());
  for (const auto& r : *records) {
    domain::RoomType rt;
    rt.RoomTypeID = intVal(r, "room_type_id");
    rt.HotelID = intVal(r, "hotel_id");
    rt.RoomTypeName = strVal(r, "room_type_name");
    rt.RoomTypeCode = strVal(r, "room_type_code");
    rt.FirmwareL2 = strVal(r, "firmware_l2");
    rt.FirmwareL4 = strVal(r, "firmware_l4");
    rt.ConfigVersion = intVal(r, "config_version");
    rt.UpdatedAt = strVal(r, "updated_at");
    roomTypes.push_back(std::move(rt));
  }
  // The request above names no order, so it is made here; the stable sort leaves records with
  // equal ids as they arrived.
  std::stable_sort(roomTypes.begin(), roomTypes.end(),
                   [](const domain::RoomType& a, const domain::RoomType& b) {
                     return a.RoomTypeID < b.RoomTypeID;
                   });
  return roomTypes;
}

}  // namespace pocketbase
