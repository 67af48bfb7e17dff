/*
 * Turns a room configuration into one byte image plus a log that points into it. Build collects
 * the blocks from three builders, counts them, then frames them one after another into a single
 * buffer, noting each frame's offset and length. A refusal puts an entry in errors, and that
 * switches frameOf and MakeResult to the refused form. MakeResult reads names, lengths and bytes
 * back from the frames through those offsets.
 */
#include "internal/service/compile/build.h"

#include <span>
#include <utility>

#include "internal/platform/crypto.h"
#include "internal/service/compile/compile_log.h"
#include "internal/service/compile/config_info_block.h"
#include "internal/service/compile/device_action_block.h"
#include "internal/service/compile/device_exists_block.h"
#include "internal/service/compile/frame.h"

namespace compile {

namespace {

// The refused block's fields are written out here: the error entry is a record of its own.
domain::CompileErrorEntry refusal(Block block) {
  // A block that is too long holds only its type code, which is enough to find its name.
  BlockName name = blockNameOf(block.data);
  return domain::CompileErrorEntry{
      std::string(name.blockType), std::string(name.title), "", fieldRecords(block.log), "",
      std::move(*block.tooLong)};
}

domain::CompileErrorEntry tooManyFrames(std::size_t total) {
  // No single block is at fault, so empty data is passed to get the general title.
  BlockName name = blockNameOf({});
  return domain::CompileErrorEntry{
      std::string(name.blockType),
      std::string(name.title),
      "",
      std::vector<domain::CompileField>{},
      "",
      domain::CompileError{
          "frames", std::to_string(total),
          "配置共" + std::to_string(total) + "帧，超过上限" + std::to_string(kMaxFrames) + "帧"}};
}

}  // namespace

Image Build(std::shared_ptr<const domain::ConfigData> config, const domain::CompileContext& context,
            const platform::Time& releaseTime) {
  Block configInfo = buildConfigInfo(config->Version, releaseTime, context);
  std::vector<Block> deviceExists = buildDeviceExists(*config);
  std::vector<Block> deviceActions = buildDeviceActions(*config, context.ExecModeCodes);
  // The blocks in frame order, framed where they are.
  const std::span<Block> parts[] = {std::span(&configInfo, 1), deviceExists, deviceActions};

  Image image;
  // Moved only after the builders have read it. The configuration object itself stays where it is,
  // so the pointers kept in the block logs remain valid.
  image.config = std::move(config);
  std::size_t total = 0, size = 0;
  // The count is needed before the first frame is written, because appendFrame is given the total
  // each time.
  for (const auto& part : parts) {
    total += part.size();
    for (const auto& block : part) size += block.data.size() + kFrameHeaderBytes;
  }
  // Checked before framing, so the 16-bit casts of number and total below lose nothing.
  if (total > kMaxFrames) {
    image.errors.push_back(tooManyFrames(total));
    return image;
  }

  image.frameTotal = total;
  // Room for the frames and at most three padding bytes.
  image.bytes.reserve(size + 3);
  image.logs.reserve(total);
  std::size_t number = 0;
  for (const auto& part : parts) {
    for (Block& block : part) {
      ++number;
      if (block.tooLong) {
        // The earlier log entries hold offsets, so they still fit once the frames move here, where
        // frameOf looks when errors is not empty. If block 3 is too long, frames 1 and 2 stay in
        // the log.
        image.refusedFrames = std::move(image.bytes);
        image.bytes.clear();
        image.errors.push_back(refusal(std::move(block)));
        return image;
      }
      std::size_t start = image.bytes.size();
      appendFrame(image.bytes, block.data, static_cast<std::uint16_t>(number),
                  static_cast<std::uint16_t>(total));
      image.logs.push_back(
          LogEntry{start, image.bytes.size() - start, number, std::move(block.log)});
    }
  }
  // The outer remainder keeps an aligned image unchanged: 10 bytes get 2 zeros, 12 get none. Added
  // after the last entry, so the padding belongs to no logged frame.
  image.bytes.append((4 - image.bytes.size() % 4) % 4, '\0');
  return image;
}

domain::CompileResult MakeResult(const Image& image) {
  domain::CompileResult result;
  if (!image.refused()) {
    // The digest covers the padding too.
    result.DatMD5 = platform::crypto::md5Hex(image.bytes);
    result.DatHex = platform::crypto::hex(image.bytes);
  } else {
    result.Errors = image.errors;
  }
  result.Logs.emplace();
  result.Logs->reserve(image.logs.size());
  for (const auto& entry : image.logs) {
    std::string_view frame = image.frameOf(entry);
    // The type code is the first byte after the frame header, so the header is skipped.
    BlockName name = blockNameOf(frame.substr(kFrameHeaderBytes));
    std::vector<domain::CompileField> fields{
        {"帧号", std::to_string(entry.number) + "/" + std::to_string(image.frameTotal)},
        {"长度", std::to_string(frame.size())}};
    for (auto& f : fieldRecords(entry.log)) fields.push_back(std::move(f));
    result.Logs->push_back(domain::CompileLogEntry{std::string(name.blockType),
                                                   std::string(name.title), "", std::move(fields),
                                                   spacedUpperHex(frame)});
  }
  return result;
}

}  // namespace compile
