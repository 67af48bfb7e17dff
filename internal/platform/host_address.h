#pragma once

#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace platform::net {

// The host of `url` as libcurl reads it when it connects there (a missing scheme is guessed
// as libcurl guesses it): a name, or an IP address (IPv6 without brackets). An error when no
// host can be read from it.
Result<std::string> urlHost(std::string_view url);

// The first address of `host` that leads back to this machine: a loopback address
// (127.0.0.0/8, ::1), an unspecified one (0.0.0.0, ::) or the IPv4-mapped form of either,
// written as text. IP literals in every form the system resolver reads ("127.1",
// "0x7f000001", "2130706433", "::1") need no lookup; the name "localhost" and names ending
// in ".localhost" (any case, trailing "." allowed) count as loopback without one; other
// names go through the system resolver and may block for its time-out. Empty when no
// address leads here, also when the name does not resolve.
std::string localAddressOf(std::string_view host);

}  // namespace platform::net
