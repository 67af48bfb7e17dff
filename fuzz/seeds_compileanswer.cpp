// Writes the seed corpus of fuzz_compileanswer: for each of the seeds 1 to 64, the bytes that
// make the room the compile-answer test generates from that seed.
//
//   seeds_compileanswer DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/room_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seeds_compileanswer DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (std::uint64_t seed = 1; seed <= 64; ++seed) {
    roomgen::Choices choices(seed);
    roomgen::generateRoom(choices);
    std::ofstream(dir / ("room-" + std::to_string(seed)), std::ios::binary) << choices.drawn();
  }
  return 0;
}
