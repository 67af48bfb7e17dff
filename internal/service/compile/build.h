#pragma once

// The compiler's entry: a room configuration and its compile context in, the configuration
// image that the room's host loads and its compile log out. No state, no storage.
//
// The image is the frames back to back: one config-info frame, one device-exists frame per
// device in `Devices` order, one device-action frame per scene card with actions (event order,
// then card order), numbered 1 to N, followed by zero bytes up to a multiple of 4.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"
#include "internal/platform/clock.h"
#include "internal/service/compile/compile_log.h"

namespace compile {

// An image owns what its log shows: it holds the configuration it was compiled from, so it may
// be kept, copied and returned after its caller's own reference to that configuration is gone.
struct Image {
  // The configuration compiled, which the log's entries view (its devices, events, cards and
  // texts). Shared and never changed: the compile takes no copy of it.
  std::shared_ptr<const domain::ConfigData> config;
  // The whole image, padding included; empty when the image was refused.
  std::string bytes;
  // One entry per frame in frame order (when refused: the frames before the refused block).
  // Its fields view texts of `config`.
  std::vector<LogEntry> logs;
  std::size_t frameTotal = 0;  // the frames the image has (or would have had)
  // Only when refused: the frames before the refused block, which the log shows.
  std::string refusedFrames;
  // Empty, unless a block could not be framed: then one entry naming the block and the
  // configuration attribute at fault, and there is no image.
  std::vector<domain::CompileErrorEntry> errors;

  bool refused() const { return !errors.empty(); }
  // The bytes of the frame an entry of `logs` shows.
  std::string_view frameOf(const LogEntry& entry) const {
    return std::string_view(refused() ? refusedFrames : bytes)
        .substr(entry.frameStart, entry.frameLength);
  }
};

// Compiles `config` with `context`, whose execution-mode table the caller has filled.
// `releaseTime` is the compile's point in time (taken once by the caller, shown in the zone
// offset it carries); it becomes the release date of the config-info block and of its log.
// Never fails; a block too long for the 16-bit frame length (or more than 65,535 frames)
// refuses the image instead of writing a wrapped length. REQUIRES: `config` is not null.
Image Build(std::shared_ptr<const domain::ConfigData> config, const domain::CompileContext& context,
            const platform::Time& releaseTime);

// The compile answer of an image as records: `datMd5` and `datHex` of the bytes (lower-case
// hex), the log, and `errors` null, or, for a refused image, an empty `datMd5`, no `datHex` and
// the errors. appendAnswerJson (answer_text.h) writes the same answer's text without them.
domain::CompileResult MakeResult(const Image& image);

}  // namespace compile
