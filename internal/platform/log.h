#pragma once

#include <string_view>

namespace platform {

// Writes one line to standard error: the local "YYYY/MM/DD hh:mm:ss", a blank, the message
// and a line feed. A line feed ending the message is that line feed; every other control
// character in it is escaped (appendLogText), so whatever the message carries, a request
// path or an error text, it stays on its own one line. Lines from concurrent threads never
// mix.
void logLine(std::string_view message);

}  // namespace platform
