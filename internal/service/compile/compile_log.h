#pragma once

// The compile log: one entry per frame of the image, naming the block by its type code and
// showing the frame number, the frame length, the block's own fields and the frame's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/compile_records.h"

namespace compile {

struct BlockName {
  std::string_view blockType;  // empty for an unknown code
  std::string_view title;
};

// The name and title of a block by its first data byte (its type code); an empty block or an
// unknown code gives an empty name and the title "编译块".
BlockName blockNameOf(std::string_view blockData);

// A label followed by a decimal number ("动作3", "输入回路12").
std::string numberedLabel(std::string_view label, std::int64_t number);

// Bytes as two-digit upper-case hex separated by single blanks ("CC C0 0D 00").
std::string spacedUpperHex(std::string_view bytes);

// The number of fields a frame's log entry shows before its block's own (frame number and
// length). Block builders reserve room for them so the entry can take their list as it is.
inline constexpr std::size_t kFrameLogFields = 2;

// The log entry of `frame`, numbered `number` of `total`, whose block `blockData` has the log
// fields `blockFields`.
domain::CompileLogEntry frameLogEntry(std::string_view frame, std::string_view blockData,
                                      std::size_t number, std::size_t total,
                                      std::vector<domain::CompileField> blockFields);

}  // namespace compile
