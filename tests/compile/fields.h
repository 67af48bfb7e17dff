#pragma once

#include <string>
#include <vector>

#include "internal/domain/compile_records.h"
#include "internal/service/compile/block.h"

namespace compile_test {

// Log fields as "label=value" lines, so that a mismatch shows the label at fault.
inline std::vector<std::string> fieldLines(const std::vector<domain::CompileField>& fields) {
  std::vector<std::string> lines;
  for (const auto& f : fields) lines.push_back(f.Name + "=" + f.Value);
  return lines;
}

// The fields a block's log entry shows after the frame fields, as records.
inline std::vector<domain::CompileField> fieldsOf(const compile::Block& block) {
  return compile::fieldRecords(block.log);
}

}  // namespace compile_test
