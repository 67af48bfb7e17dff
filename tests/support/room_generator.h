#pragma once

// Generated room configurations for the compile checks: every shape the compiler reads, from
// an empty room to blocks at the largest a frame can carry (a device with 2,040 output loops,
// a scene card with 8,176 actions), with names of any length in ASCII, Chinese and characters
// without a GBK code, JSON's special characters among them. A room is decided by its choices:
// drawn from a seed (the tests) or read from bytes (the fuzz target), so that the same seed or
// the same bytes give the same room. Header and source have no test framework in them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"

namespace roomgen {

// Where a generated room's choices come from: a run of bytes, each choice read from the next
// one to eight of them (low byte first). The bytes are either given (the fuzz target's input;
// every choice is 0 once they are used up, and 0 always means the smaller room) or drawn from a
// seeded pseudo-random generator without end (the tests), which keeps the bytes it gave: handed
// to the first constructor they make the same room again (the fuzz target's seed corpus).
class Choices {
 public:
  explicit Choices(std::uint64_t seed) : rng_(seed) {}
  // `data` must outlive this.
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A number below `n` (0 when n is 0 or 1).
  std::uint64_t below(std::uint64_t n);
  // Any 64-bit number.
  std::uint64_t any();
  // The seeded source's bytes given so far; empty for given bytes.
  const std::string& drawn() const { return drawn_; }

 private:
  std::uint64_t next(std::size_t bytes);
  std::uint8_t byte();

  std::optional<std::mt19937_64> rng_;
  std::uint64_t pending_ = 0;  // drawn bytes not yet given, low byte first
  std::size_t pendingBytes_ = 0;
  std::string drawn_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

struct Room {
  domain::ConfigData config;
  // The compile context, its execution-mode table filled as the server fills it before a
  // compile (some of the cards' modes are in it, some not).
  domain::CompileContext context;
};

enum class Shape {
  Any,            // mostly small rooms, now and then one of the shapes below
  LargestDevice,  // a device with the most output loops its frame takes
  LargestCard,    // a scene card with the most actions its frame takes
  ManyDevices,    // hundreds of devices
};
// A room whose blocks all fit their frames: the compiler never refuses it. The rooms of the
// large shapes have short texts, so that their answers stay a megabyte or so.
Room generateRoom(Choices& choices, Shape shape = Shape::Any);

}  // namespace roomgen
