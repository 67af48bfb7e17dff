#pragma once

// The configuration digest kept with every version snapshot: the stored ConfigData as compact
// JSON (record keys in field order, free-form keys sorted, "<", ">" and "&" escaped), hashed
// with SHA-256 and cut to its first 16 bytes.

#include <string>

#include "internal/domain/room_config.h"
#include "internal/platform/error.h"

namespace domain {

struct ConfigDigest {
  std::string Digest;  // 32 lower-case hex digits
  bj::object JSON;     // the same text decoded again: what a snapshot's `configJson` holds
};

// Fails only when the configuration holds a value JSON cannot carry (a non-finite number).
platform::Result<ConfigDigest> digestConfig(const ConfigData& config);

// The digest with the compact text it was taken from, for stores that keep the text.
struct ConfigDigestText {
  std::string Digest;  // 32 lower-case hex digits
  std::string Text;    // the compact JSON text of the configuration
};
platform::Result<ConfigDigestText> digestConfigText(const ConfigData& config);

}  // namespace domain
