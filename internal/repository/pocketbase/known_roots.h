#pragma once

#include <array>
#include <string_view>

namespace pocketbase {

// The root element names a device model's content may be wrapped in.
inline constexpr std::array<std::string_view, 3> knownRoots = {"DeviceModeInfo", "DeviceObjects",
                                                               "ConfigConcitons"};

inline bool isKnownRoot(std::string_view name) {
  for (auto root : knownRoots) {
    if (root == name) return true;
  }
  return false;
}

}  // namespace pocketbase
