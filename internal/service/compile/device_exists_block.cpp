/*
 * Describes each device of a room as one block with a log record beside it. buildDeviceExists
 * settles the address, then buildOne checks the size and writes a header, the input loops and the
 * output loops. deviceFields later reads the name and loops through the device pointer kept in the
 * log, so the configuration must still be alive and in place by then.
 */
#include "internal/service/compile/device_exists_block.h"

#include <string>

#include "internal/domain/optional_list.h"
#include "internal/service/compile/compile_log.h"
#include "internal/service/compile/field_encoding.h"
#include "internal/service/compile/frame.h"

namespace compile {

namespace {

// Host-side line settings, the same for every device.
constexpr std::uint32_t kBaudRate = 9600;
constexpr std::uint8_t kLineSetting1 = 1;
constexpr std::uint8_t kLineSetting2 = 5;
constexpr std::uint16_t kLineSetting3 = 500;

// 12 bytes of type code, device and line settings, 64 zeros and two 2-byte counts.
constexpr std::size_t kHeaderBytes = 80;
constexpr std::size_t kInputLoopBytes = 4;
constexpr std::size_t kOutputLoopBytes = 32;

Block buildOne(const domain::ConfigDevice& device, std::int64_t address) {
  const auto& inputs = domain::orEmpty(device.InputLoops);
  const auto& outputs = domain::orEmpty(device.OutputLoops);
  Block block;
  block.log = DeviceLog{&device, address};
  std::size_t size =
      kHeaderBytes + kInputLoopBytes * inputs.size() + kOutputLoopBytes * outputs.size();
  // With 2045 output loops, one input loop gives 65524 bytes and fits the limit of 65525; a second
  // gives 65528 and does not. Passing this check also means that both loop counts fit their 2-byte
  // fields.
  if (size > kMaxBlockBytes) {
    block.tooLong = domain::CompileError{"outputLoops", std::to_string(outputs.size()),
                                         "设备「" + device.Name + "」的设备存在块长度为" +
                                             std::to_string(size) + "字节，超过单帧上限" +
                                             std::to_string(kMaxBlockBytes) + "字节（输入回路" +
                                             std::to_string(inputs.size()) + "个，输出回路" +
                                             std::to_string(outputs.size()) + "个）"};
    // The data is cut to the type code alone, but the log set above still describes the device.
    block.data.assign(1, '\x03');
    return block;
  }
  std::string& d = block.data;
  d.reserve(size);
  d += '\x03';
  appendLE(d, device.DeviceType, 1);
  // Only the low byte is sent: address 300 is written as 2C, while the log keeps 300.
  appendLE(d, address, 1);
  appendZeros(d, 1);
  appendLE(d, kBaudRate, 4);
  appendLE(d, kLineSetting1, 1);
  appendLE(d, kLineSetting2, 1);
  appendLE(d, kLineSetting3, 2);
  appendZeros(d, 64);
  appendLE(d, inputs.size(), 2);
  appendLE(d, outputs.size(), 2);
  for (const auto& loop : inputs) {
    appendLE(d, loop.LoopAddr, 2);
    appendZeros(d, 2);
  }
  // An output record holds just the alias; the loop's address appears only in the log.
  for (const auto& loop : outputs) appendGbkFixed(d, loop.Alias, 32);
  return block;
}

}  // namespace

// A present address of 0 is kept, as only absence selects the position. The action blocks also
// pass index + 1 here, so both kinds of block number devices alike.
std::int64_t deviceAddress(const domain::ConfigDevice& device, std::size_t position) {
  return device.DeviceAddr ? *device.DeviceAddr : static_cast<std::int64_t>(position);
}

std::vector<Block> buildDeviceExists(const domain::ConfigData& config) {
  const auto& devices = domain::orEmpty(config.Devices);
  std::vector<Block> blocks;
  blocks.reserve(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i)
    blocks.push_back(buildOne(devices[i], deviceAddress(devices[i], i + 1)));
  return blocks;
}

void deviceFields(const DeviceLog& log, std::vector<LogField>& fields) {
  const domain::ConfigDevice& device = *log.device;
  const auto& inputs = domain::orEmpty(device.InputLoops);
  const auto& outputs = domain::orEmpty(device.OutputLoops);
  fields.emplace_back("设备名称", device.Name);
  fields.emplace_back("设备类型", device.DeviceType);
  fields.emplace_back("设备地址", log.address);
  fields.emplace_back("输入回路数", static_cast<std::int64_t>(inputs.size()));
  fields.emplace_back("输出回路数", static_cast<std::int64_t>(outputs.size()));
  for (const auto& loop : inputs) fields.emplace_back("输入回路", loop.LoopAddr, loop.Alias);
  for (const auto& loop : outputs) fields.emplace_back("输出回路", loop.LoopAddr, loop.Alias);
}

}  // namespace compile
