/*
 * Builds input and output loops for tests from an address and the texts a test cares about,
 * leaving the other members as the domain types initialise them.
 */
#pragma once

#include <cstdint>
#include <string>

#include "internal/domain/room_config.h"

namespace compile_test {

inline domain::InputLoop inputLoop(std::int64_t addr, std::string alias = "") {
  domain::InputLoop loop;
  loop.LoopAddr = addr;
  loop.Alias = std::move(alias);
  return loop;
}

inline domain::OutputLoop outputLoop(std::int64_t addr, std::string name, std::string alias = "") {
  domain::OutputLoop loop;
  loop.LoopAddr = addr;
  loop.Name = std::move(name);
  loop.Alias = std::move(alias);
  return loop;
}

}  // namespace compile_test
