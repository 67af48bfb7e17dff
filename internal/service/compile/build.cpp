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

domain::CompileErrorEntry refusal(Block block) {
  BlockName name = blockNameOf(block.data);
  return domain::CompileErrorEntry{
      std::string(name.blockType), std::string(name.title), "", std::move(block.fields), "",
      std::move(*block.tooLong)};
}

domain::CompileErrorEntry tooManyFrames(std::size_t total) {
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

Image Build(const domain::ConfigData& config, const domain::CompileContext& context,
            const platform::Time& releaseTime) {
  Block configInfo = buildConfigInfo(config.Version, releaseTime, context);
  std::vector<Block> deviceExists = buildDeviceExists(config);
  std::vector<Block> deviceActions = buildDeviceActions(config, context.ExecModeCodes);
  // The blocks in frame order, framed where they are.
  const std::span<Block> parts[] = {std::span(&configInfo, 1), deviceExists, deviceActions};

  Image image;
  std::size_t total = 0, size = 0;
  for (const auto& part : parts) {
    total += part.size();
    for (const auto& block : part) size += block.data.size() + kFrameHeaderBytes;
  }
  if (total > kMaxFrames) {
    image.errors.push_back(tooManyFrames(total));
    return image;
  }

  image.bytes.reserve(size + 3);
  image.logs.reserve(total);
  std::size_t number = 0;
  for (const auto& part : parts) {
    for (Block& block : part) {
      ++number;
      if (block.tooLong) {
        image.bytes.clear();
        image.errors.push_back(refusal(std::move(block)));
        return image;
      }
      std::size_t start = image.bytes.size();
      appendFrame(image.bytes, block.data, static_cast<std::uint16_t>(number),
                  static_cast<std::uint16_t>(total));
      std::string_view frame = std::string_view(image.bytes).substr(start);
      image.logs.push_back(
          frameLogEntry(frame, block.data, number, total, std::move(block.fields)));
    }
  }
  image.bytes.append((4 - image.bytes.size() % 4) % 4, '\0');
  return image;
}

domain::CompileResult MakeResult(Image image) {
  domain::CompileResult result;
  if (!image.refused()) {
    result.DatMD5 = platform::crypto::md5Hex(image.bytes);
    result.DatHex = platform::crypto::hex(image.bytes);
  } else {
    result.Errors = std::move(image.errors);
  }
  result.Logs = std::move(image.logs);
  return result;
}

}  // namespace compile
