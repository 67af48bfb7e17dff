#pragma once

// What the server can tell of a PocketBase superuser token without asking PocketBase: the
// token is a JWT whose payload carries its expiry `exp` in Unix seconds (the signature is
// PocketBase's business and is not checked here).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pocketbase {

using WallClock = std::chrono::system_clock;

// A configured token that expires within this long draws a warning.
inline constexpr std::chrono::hours kTokenWarningWindow{24 * 30};

// The token's `exp`; none when the token is no JWT or its payload has no numeric `exp`.
std::optional<WallClock::time_point> tokenExpiry(std::string_view token);

// The warning a fixed (production) token deserves at `now`: empty, unreadable, already
// expired, or expiring within kTokenWarningWindow; none for a token good for longer.
std::optional<std::string> fixedTokenWarning(std::string_view token, WallClock::time_point now);

}  // namespace pocketbase
