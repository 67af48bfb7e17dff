#include "internal/service/compile/compile_log.h"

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
  std::vector<domain::CompileField> fields;
  fields.reserve(2 + blockFields.size());
  fields.push_back({"帧号", std::to_string(number) + "/" + std::to_string(total)});
  fields.push_back({"长度", std::to_string(frame.size())});
  for (auto& f : blockFields) fields.push_back(std::move(f));
  return domain::CompileLogEntry{std::string(name.blockType), std::string(name.title), "",
                                 std::move(fields), spacedUpperHex(frame)};
}

}  // namespace compile
