#include "internal/service/compile/compile_log.h"

#include <charconv>
#include <iterator>

namespace compile {

BlockName blockNameOf(std::string_view blockData) {
  constexpr std::string_view kBlockTitle = "编译块";
  if (blockData.empty()) return {"", kBlockTitle};
  switch (static_cast<unsigned char>(blockData[0])) {
    case 1:
      return {"configInfo", "编译配置信息"};
    case 3:
      return {"deviceExists", "设备存在"};
    case 4:
      return {"deviceAction", "事件动作"};
    case 5:
      return {"valpino", kBlockTitle};
    case 8:
    case 9:
      return {"noCard", kBlockTitle};
    case 10:
      return {"colorTemp", kBlockTitle};
    default:
      return {"", kBlockTitle};
  }
}

std::string numberedLabel(std::string_view label, std::int64_t number) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  std::string out;
  out.reserve(label.size() + static_cast<std::size_t>(end - digits));
  out.append(label).append(digits, end);
  return out;
}

std::string spacedUpperHex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  if (bytes.empty()) return {};
  std::string out(bytes.size() * 3 - 1, ' ');
  char* p = out.data();
  for (std::size_t i = 0; i < bytes.size(); ++i, p += 3) {
    auto b = static_cast<unsigned char>(bytes[i]);
    p[0] = kDigits[b >> 4];
    p[1] = kDigits[b & 0xF];
  }
  return out;
}

domain::CompileLogEntry frameLogEntry(std::string_view frame, std::string_view blockData,
                                      std::size_t number, std::size_t total,
                                      std::vector<domain::CompileField> blockFields) {
  BlockName name = blockNameOf(blockData);
  std::string frameNumber = std::to_string(number);
  frameNumber += '/';
  frameNumber += std::to_string(total);
  domain::CompileField frameFields[kFrameLogFields] = {{"帧号", std::move(frameNumber)},
                                                       {"长度", std::to_string(frame.size())}};
  blockFields.insert(blockFields.begin(), std::make_move_iterator(std::begin(frameFields)),
                     std::make_move_iterator(std::end(frameFields)));
  return domain::CompileLogEntry{std::string(name.blockType), std::string(name.title), "",
                                 std::move(blockFields), spacedUpperHex(frame)};
}

}  // namespace compile
