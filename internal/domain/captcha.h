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
  // Kept instead of Code by a store shared by several server processes: the keyed digest of
  // the code (captchaCodeDigest), so the stored record does not give the code away.
  std::string CodeDigest;

  // True when `input`, without surrounding white space, equals Code ignoring letter case
  // (Unicode simple case folding).
  bool IsMatch(std::string_view input) const;
};

// HMAC-SHA256 under `key` of `code` without surrounding white space and case-folded as
// IsMatch compares, in lower-case hex: two texts that IsMatch takes as equal give one digest.
std::string captchaCodeDigest(std::string_view key, std::string_view code);

}  // namespace domain
