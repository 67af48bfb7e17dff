/*
 * Packs the origin and target of a configuration image into one fixed-size block and lists the
 * same facts for the log. buildConfigInfo fills the bytes and the log record from the same
 * arguments, and configInfoFields later turns that record into labelled fields. The widths passed
 * below add up to kConfigInfoBytes, so the two must change together.
 */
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
  // Three bytes hold versions up to 16777215; 16777217 is written as 01 00 00.
  appendLE(d, version, 3);
  appendGbkFixed(d, context.MCUName, 64);
  appendZeros(d, 2);

  // releaseDateText splits the time the same way as releaseDateBytes, so the log shows the date
  // that is in the block.
  block.log = std::make_shared<const ConfigInfoLog>(ConfigInfoLog{
      context.Author, context.ToolVersion, releaseDateText(releaseTime), context.HotelName,
      context.HotelGroupName, context.RoomTypeName, context.MCUName, context.HotelCode, version});
  return block;
}

void configInfoFields(const ConfigInfoLog& log, std::vector<LogField>& fields) {
  fields.insert(fields.end(), {
                                  LogField("作者", log.author),
                                  LogField("工具版本", log.toolVersion),
                                  LogField("发布时间", log.releaseDate),
                                  LogField("酒店名称", log.hotelName),
                                  LogField("酒店代号", log.hotelCode),
                                  LogField("项目分组", log.hotelGroupName),
                                  LogField("房型名称", log.roomTypeName),
                                  LogField("配置版本", log.version),
                                  LogField("MCU名称", log.mcuName),
                              });
}

}  // namespace compile
