#pragma once

// The readable and the JSON report of an inspected image.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/image/blocks.h"
#include "internal/image/frames.h"

namespace image {

// Appends a field's value as the reports show it: numbers in decimal, a code with its name
// ("2 (双击)"), texts as shownText, the release date "YYYY-MM-DD hh:mm:ss", the tool version
// "a.b.c.d", other bytes as lower-case hex.
void appendShownValue(std::string& out, const Value& value);

// The report for people: a summary line, each frame's header and fields (lists one record
// per line), then the faults with their frame position and image offset.
void appendTextReport(std::string& out, const Inspection& inspection);

// The same as one JSON document (compact, with a final line feed): "size", "sound",
// "padding", "frames" (each with its header values, "blockType" and "fields", lists as arrays
// of objects, codes as {"code", "name"}) and "faults" ({"frame", "offset", "fault"}).
void appendJsonReport(std::string& out, const Inspection& inspection);

// The fields of a block as (path, shown value) pairs in layout order; a field of a list
// record has the path "list[i].name" (i counted from 0).
std::vector<std::pair<std::string, std::string>> flatFields(std::string_view blockData);

}  // namespace image
