#pragma once

#include <string_view>

namespace platform {

// Writes one line to standard error: the local "YYYY/MM/DD hh:mm:ss", a blank, the message
// and a line feed when the message lacks one. Lines from concurrent threads never mix.
void logLine(std::string_view message);

}  // namespace platform
