#pragma once

// The compact JSON text of a room configuration, written straight from the records: the same
// text as writing toJson(config) (record keys in field order with their omissions, free-form
// keys sorted, the server's string escapes and number forms), without building the value
// tree first. The configuration digest hashes it on every publish.

#include <string>

#include "internal/domain/room_config.h"
#include "internal/platform/error.h"

namespace domain {

// Appends the text of `config` to `out`. Fails only when a free-form value holds a number
// JSON cannot carry (`out` is then unspecified).
platform::Status appendConfigText(std::string& out, const ConfigData& config);

}  // namespace domain
