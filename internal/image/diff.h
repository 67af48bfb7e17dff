#pragma once

// The differences between two configuration images, field by field.

#include <string>
#include <string_view>
#include <vector>

#include "internal/image/frames.h"

namespace image {

// One difference. `frame` names the frame's positions in the two images: "7" when it stands
// at 7 in both, "7->8" when it moved, "7->" when only the first image has it, "->8" when only
// the second does, empty for the image as a whole. `block` is the block's name ("type <code>"
// for other types). A value missing on one side is "(none)".
struct Difference {
  std::string frame;
  std::string block;
  std::string path;
  std::string before;
  std::string after;
};

// The differences from image `a` to image `b`, whose inspections are given. Frames are paired
// by what their blocks are about (blockKey; the n-th block with a key pairs with the n-th of
// the other image), not by position, so a device added in the middle shows as one added frame
// rather than as every later frame changed. Frames of `a` come in order, each paired frame
// compared field by field (and its block size, "(bytes)"), an unpaired one listed with all
// its fields; then the frames only `b` has; then the frame count. When the images' bytes
// differ but nothing above does (a frame header, the padding), one last difference
// "(image bytes)" gives both MD5 digests. Empty for identical images.
std::vector<Difference> diff(std::string_view a, const Inspection& ia, std::string_view b,
                             const Inspection& ib);

}  // namespace image
