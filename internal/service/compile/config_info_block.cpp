#include "internal/service/compile/config_info_block.h"

#include <string>

#include "internal/service/compile/field_encoding.h"

namespace compile {

Block buildConfigInfo(std::int64_t version, const platform::Time& releaseTime,
                      const domain::CompileContext& context) {
  Block block;
  std::string& d = block.data;
  d.reserve(kConfigInfoBytes);
  d += '\x01';
  appendGbkFixed(d, context.Author, 32);
  d += toolVersionBytes(context.ToolVersion);
  d += releaseDateBytes(releaseTime);
  appendGbkFixed(d, context.HotelName, 32);
  appendLE(d, context.HotelCode, 4);
  appendGbkFixed(d, context.HotelGroupName, 32);
  appendGbkFixed(d, context.RoomTypeName, 32);
  appendLE(d, version, 3);
  appendGbkFixed(d, context.MCUName, 64);
  appendZeros(d, 2);

  block.fields = {
      {"作者", context.Author},
      {"工具版本", context.ToolVersion},
      {"发布时间", releaseDateText(releaseTime)},
      {"酒店名称", context.HotelName},
      {"酒店代号", std::to_string(context.HotelCode)},
      {"项目分组", context.HotelGroupName},
      {"房型名称", context.RoomTypeName},
      {"配置版本", std::to_string(version)},
      {"MCU名称", context.MCUName},
  };
  return block;
}

}  // namespace compile
