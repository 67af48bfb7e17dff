#include "internal/service/compile/compile_log.h"

#include <array>
#include <charconv>
#include <cstring>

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

namespace {

// "XY " for every byte value: a frame is written three characters per byte.
constexpr auto kSpacedHex = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<char, 256 * 3> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    table[b * 3] = kDigits[b >> 4];
    table[b * 3 + 1] = kDigits[b & 0xF];
    table[b * 3 + 2] = ' ';
  }
  return table;
}();

}  // namespace

void appendSpacedUpperHex(std::string& out, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t start = out.size();
  const std::size_t total = start + bytes.size() * 3 - 1;
  // The operation's size argument may be the grown capacity, not `total` (libstdc++ 12 passes
  // what _M_create chose), so the write starts at `start` and the length returned is `total`.
  out.resize_and_overwrite(total, [&](char* p, std::size_t) {
    char* at = p + start;
    // Every byte but the last with its blank, three at a time; the last without.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i, at += 3)
      std::memcpy(at, &kSpacedHex[static_cast<unsigned char>(bytes[i]) * 3], 3);
    std::memcpy(at, &kSpacedHex[static_cast<unsigned char>(bytes.back()) * 3], 2);
    return total;
  });
}

std::string spacedUpperHex(std::string_view bytes) {
  std::string out;
  appendSpacedUpperHex(out, bytes);
  return out;
}

domain::CompileField fieldRecord(const LogField& f) {
  domain::CompileField record;
  record.Name = f.label;
  if (f.numbered) {
    char digits[24];
    record.Name.append(digits, std::to_chars(digits, digits + sizeof digits, f.labelNumber).ptr);
  }
  auto append = [&](std::string_view part) { record.Value += part; };
  forEachValuePart(f, append, append);
  return record;
}

void logFields(const BlockLog& log, std::vector<LogField>& fields) {
  fields.clear();
  if (const auto* info = std::get_if<std::shared_ptr<const ConfigInfoLog>>(&log))
    configInfoFields(**info, fields);
  else if (const auto* device = std::get_if<DeviceLog>(&log))
    deviceFields(*device, fields);
  else
    actionFields(std::get<ActionLog>(log), fields);
}

std::vector<domain::CompileField> fieldRecords(const BlockLog& log) {
  std::vector<LogField> fields;
  logFields(log, fields);
  std::vector<domain::CompileField> records;
  records.reserve(fields.size());
  for (const auto& f : fields) records.push_back(fieldRecord(f));
  return records;
}

}  // namespace compile
