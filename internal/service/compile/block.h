#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/domain/compile_records.h"
#include "internal/service/compile/compile_log.h"

namespace compile {

// One block of the configuration image as a builder returns it: its data bytes (the first is
// the block type code) and what its log entry shows after the frame fields.
struct Block {
  std::string data;
  BlockLog log;
  // Set when the block would not fit in a frame: names the configuration attribute that made
  // it too long. `data` then holds only the block type code.
  std::optional<domain::CompileError> tooLong;
};

}  // namespace compile
