#pragma once

// The strings an append-in-place writer is tested on: empty, short and held in place, with the
// in-place buffer full, with a grown buffer full, and with room to spare. When a string must
// grow, the library may hand the writer more room than was asked for; none of it may become
// part of the string.

#include <cstddef>
#include <string>
#include <vector>

namespace support {

struct AppendStart {
  const char* name;
  std::string text;
  std::size_t capacity = 0;  // at least; a copy of a string does not keep its capacity

  // A string holding `text` with at least `capacity` room.
  std::string make() const {
    std::string s;
    s.reserve(capacity);
    s = text;
    return s;
  }
};

inline std::vector<AppendStart> appendStarts() {
  return {
      {"empty", ""},
      {"short, in place", "ab"},
      {"short buffer full", std::string(15, 'x')},
      {"grown buffer full", std::string(40, 'x'), 40},
      {"room to spare", "ab", 1000},
  };
}

}  // namespace support
