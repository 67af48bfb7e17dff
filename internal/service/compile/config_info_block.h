#pragma once

// The config-info block (type code 1, always 213 bytes): who made the image, with which
// studio version, when, for which hotel, room type and microcontroller, and which
// configuration version it carries.

#include <cstdint>

#include "internal/domain/compile_records.h"
#include "internal/platform/clock.h"
#include "internal/service/compile/block.h"

namespace compile {

inline constexpr std::size_t kConfigInfoBytes = 213;

// `version` is the configuration version compiled (written as its low 24 bits, logged in
// full); `releaseTime` is the compile's point in time, in the zone offset it carries.
Block buildConfigInfo(std::int64_t version, const platform::Time& releaseTime,
                      const domain::CompileContext& context);

}  // namespace compile
