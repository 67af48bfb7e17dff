#pragma once

#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace roomimage {

// The whole content of the file at `path`, or of standard input for "-".
platform::Result<std::string> readInput(const std::string& path);

// Writes `bytes` to the file at `path` (created or truncated, mode 0644 less the umask).
platform::Status writeOutput(const std::string& path, std::string_view bytes);

// Writes `text` to standard output.
void print(std::string_view text);

}  // namespace roomimage
