#pragma once

#include <cstdint>
#include <vector>

#include "internal/domain/hotel.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"

namespace repository {

// The hotel catalogue, read-only: hotel groups with their hotels, and room types per hotel.
// Implementations are safe to call from any thread.
class HotelRepository {
 public:
  virtual ~HotelRepository() = default;

  // All hotel groups, in the catalogue's order.
  virtual platform::Result<std::vector<domain::HotelGroup>> FetchHotelGroups(
      const platform::Context& ctx) = 0;
  // The room types of one hotel (an empty list when it has none).
  virtual platform::Result<std::vector<domain::RoomType>> FetchRoomTypes(
      const platform::Context& ctx, std::int64_t hotelId) = 0;
};

}  // namespace repository
