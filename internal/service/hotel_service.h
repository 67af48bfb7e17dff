/*
 * Gives callers read access to hotel groups and room types, returning the store's results and
 * errors as they come, with no caching.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/repository/hotel_repository.h"

namespace service {

// The hotel catalogue reads, passed unchanged to the hotel store.
class HotelService {
 public:
  explicit HotelService(std::shared_ptr<repository::HotelRepository> repo)
      : repo_(std::move(repo)) {}

  platform::Result<std::vector<domain::HotelGroup>> FetchHotelGroups(
      const platform::Context& ctx) const {
    return repo_->FetchHotelGroups(ctx);
  }
  platform::Result<std::vector<domain::RoomType>> FetchRoomTypes(const platform::Context& ctx,
                                                                 std::int64_t hotelId) const {
    return repo_->FetchRoomTypes(ctx, hotelId);
  }

 private:
  // Shared ownership keeps the store alive as long as this service. It must not be null, since
  // both reads dereference it.
  std::shared_ptr<repository::HotelRepository> repo_;
};

}  // namespace service
