#pragma once

#include <string>
#include <string_view>

#include "internal/platform/clock.h"

namespace domain {

// An issued captcha: the code a user must read off the picture, valid once until ExpiresAt.
struct Captcha {
  std::string ID;    // random version-4 UUID text
  std::string Code;  // the characters drawn in the picture
  std::string SVG;   // the picture
  platform::Time ExpiresAt;

  // True when `input`, without surrounding white space, equals Code ignoring letter case
  // (Unicode simple case folding).
  bool IsMatch(std::string_view input) const;
};

}  // namespace domain
