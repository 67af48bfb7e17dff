#pragma once

// The device-action blocks (type code 4): one per scene card with at least one action, telling
// the host which actions on which output loops to run when an input loop of a device sees a
// kind of press, under the card's condition bits and execution mode. 117 + 8·A bytes for a
// card with A actions.
//
// Device ids and output loop names are resolved to bus and loop addresses. Nothing here fails:
// an unknown device, loop, event kind, method or execution mode compiles with defaults (0, or
// code 1 for event kind and method) visible in the log fields.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"
#include "internal/service/compile/block.h"

namespace compile {

// Blocks ordered by event in `Events` order, then by card in `Scenes` order. `execModeCodes`
// may be absent (every card then gets code 0). A block that would be longer than a frame can
// carry comes back with `tooLong` set (attribute "actions").
std::vector<Block> buildDeviceActions(const domain::ConfigData& config,
                                      const std::optional<domain::ExecModeTable>& execModeCodes);
// The blocks' logs view the configuration, which must outlive them.
std::vector<Block> buildDeviceActions(const domain::ConfigData&& config,
                                      const std::optional<domain::ExecModeTable>& execModeCodes) =
    delete;

// "单击"/"点击" 1, "双击" 2, "长按" 3, "长按释放" 4, anything else 1.
std::uint16_t eventKindCode(std::string_view eventType);
// "SetRelay" 1, "SetBrightness" 2, "SetCurtain" 3, anything else 1 (case-sensitive).
std::uint8_t actionMethodCode(std::string_view method);

}  // namespace compile
