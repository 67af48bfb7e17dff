#pragma once

#include <memory>

#include "internal/repository/hotel_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// The hotel catalogue in the collections `hotels` (hotel_id, hotel_name, code, group_name) and
// `room_types` (room_type_id, hotel_id, room_type_name, room_type_code, firmware_l2,
// firmware_l4, config_version, updated_at). Read-only; keeps no state besides the client.
class hotelRepository : public repository::HotelRepository {
 public:
  explicit hotelRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Every `hotels` record in the server's order, grouped by `group_name` (missing: the empty
  // name); groups in the order their name is first met. Client errors unchanged.
  platform::Result<std::vector<domain::HotelGroup>> FetchHotelGroups(
      const platform::Context& ctx) override;
  // The `room_types` records with "hotel_id = N", sorted by room type id. `FirmwareId` and
  // `FirmwareName` are not stored and stay empty. Client errors unchanged.
  platform::Result<std::vector<domain::RoomType>> FetchRoomTypes(const platform::Context& ctx,
                                                                 std::int64_t hotelId) override;

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace pocketbase
