#pragma once

// Memory for the JSON value of one request body. Parsing a large body into the general
// allocator costs an allocation per string, object and list and a walk freeing them all
// afterwards; here the value lives in a few large blocks that go at once. The first block comes
// from a small pool shared by the process and goes back to it, so that a steady stream of bodies
// touches no fresh memory.
//
// Everything decoded out of a value in an arena must be copied into storage of its own (the
// decoders assign into default-constructed fields, which copies): the arena's memory is reused
// as soon as the arena goes.

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <cstddef>
#include <memory>
#include <optional>

namespace platform::json {

class BodyArena {
 public:
  // Sized for the value of a JSON text of `textBytes` bytes.
  explicit BodyArena(std::size_t textBytes);
  ~BodyArena();
  BodyArena(const BodyArena&) = delete;
  BodyArena& operator=(const BodyArena&) = delete;

  // Storage for values in the arena. Values built on it are freed with the arena, without
  // a walk over their elements.
  boost::json::storage_ptr storage() { return boost::json::storage_ptr(&*resource_); }

  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
  };

 private:
  Block block_;
  std::optional<boost::json::monotonic_resource> resource_;
};

}  // namespace platform::json
