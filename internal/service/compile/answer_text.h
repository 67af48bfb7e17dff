#pragma once

// The compile answer's JSON text, written straight from the image and its log: the same text
// as domain::appendJson gives for MakeResult(image), without forming those records first.

#include <string>

#include "internal/service/compile/build.h"

namespace compile {

// Appends the compile answer of `image`. The configuration the image was compiled from must
// still be alive: the log's fields view its texts.
void appendAnswerJson(std::string& out, const Image& image);

}  // namespace compile
