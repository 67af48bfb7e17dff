#pragma once

// The device-exists blocks (type code 3): one per device of the room, telling the host which
// devices are on its bus, at which address, and with which loops. A device with I input and
// O output loops gives 80 + 4·I + 32·O bytes.

#include <cstdint>
#include <vector>

#include "internal/domain/room_config.h"
#include "internal/service/compile/block.h"

namespace compile {

// One block per device, in `Devices` order (none for an empty list). A block that would be
// longer than a frame can carry comes back with `tooLong` set (attribute "outputLoops").
std::vector<Block> buildDeviceExists(const domain::ConfigData& config);
// The blocks' logs view the configuration, which must outlive them.
std::vector<Block> buildDeviceExists(const domain::ConfigData&& config) = delete;

// A device's bus address: its `DeviceAddr` when present, else its 1-based position.
std::int64_t deviceAddress(const domain::ConfigDevice& device, std::size_t position);

}  // namespace compile
