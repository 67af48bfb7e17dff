#pragma once

#include <string>
#include <string_view>

namespace dotenv {

// Seeds the process environment from the file at `path`: KEY=VALUE lines, blank lines and
// "#" comments skipped, quotes around values dropped, no escapes or expansion. A key already
// present in the environment (even empty) is left alone, and the first line for a key wins.
// A missing file is no error; an unreadable file or a line of 65,536 bytes or more is
// reported as an error text (lines before it stay applied). Empty text means success.
std::string Load(const std::string& path);

// Splits one trimmed line at its first "=": false when there is none or it comes first.
bool parseLine(std::string_view line, std::string& key, std::string& value);

}  // namespace dotenv
