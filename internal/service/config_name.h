#pragma once

// The name a published configuration image is stored under.

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/domain/compile_records.h"
#include "internal/platform/clock.h"

namespace service {

// `text` trimmed of white space, with each of / \ : * ? " < > | replaced by "_".
std::string sanitizeFilename(std::string_view text);

// "<version>_Config-<hotelCode>-<hotelName>-<roomTypeName>-<yyMMddHHmmss>": the version being
// published, the context's hotel code in decimal, its sanitised hotel and room type names, and
// `at` (in the zone offset it carries) as twelve digits.
std::string buildConfigName(std::int64_t version, const domain::CompileContext& context,
                            const platform::Time& at);

}  // namespace service
