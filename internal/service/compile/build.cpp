#include "internal/service/compile/build.h"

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
  std::vector<Block> blocks;
  blocks.push_back(buildConfigInfo(config.Version, releaseTime, context));
  for (auto& block : buildDeviceExists(config)) blocks.push_back(std::move(block));
  for (auto& block : buildDeviceActions(config, context.ExecModeCodes))
    blocks.push_back(std::move(block));

  Image image;
  const std::size_t total = blocks.size();
  if (total > kMaxFrames) {
    image.errors.push_back(tooManyFrames(total));
    return image;
  }

  std::size_t size = 0;
  for (const auto& block : blocks) size += block.data.size() + kFrameHeaderBytes;
  image.bytes.reserve(size + 3);
  image.logs.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    Block& block = blocks[i];
    if (block.tooLong) {
      image.bytes.clear();
      image.errors.push_back(refusal(std::move(block)));
      return image;
    }
    std::size_t start = image.bytes.size();
    appendFrame(image.bytes, block.data, static_cast<std::uint16_t>(i + 1),
                static_cast<std::uint16_t>(total));
    std::string_view frame = std::string_view(image.bytes).substr(start);
    image.logs.push_back(frameLogEntry(frame, block.data, i + 1, total, std::move(block.fields)));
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
