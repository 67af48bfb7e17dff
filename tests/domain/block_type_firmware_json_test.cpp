/*
 * Pins the exact JSON text that BlockType and Firmware are written as, the kinds of value each
 * accepts when read, and how FirmwareMatcher applies a filter. The first two tests compare a whole
 * string and then read a record back, so key names, key order and the omission of an empty field
 * are all fixed. The third decodes each body into both records, and the last runs each filter over
 * three firmwares.
 */
#include <gtest/gtest.h>

#include "internal/domain/block_type.h"
#include "internal/domain/firmware.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

using domain_test::decodeText;
using domain_test::jsonText;

TEST(BlockTypeJson, EnglishNameIsAlwaysWritten) {
  BlockType type{
      .ID = "bt-1", .Code = 7, .Name = "设备动作", .EnUS = "", .Enabled = true, .SortOrder = 7};
  EXPECT_EQ(jsonText(type),
            R"({"id":"bt-1","code":7,"name":"设备动作","enUs":"","enabled":true,"sortOrder":7})");
  BlockType decoded;
  ASSERT_TRUE(decodeText(jsonText(type), decoded));
  EXPECT_EQ(decoded, type);
}

TEST(FirmwareJson, RemarkIsLeftOutWhenEmpty) {
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold, so a narrower size would fail the
  // comparison below.
  Firmware f{.FirmwareID = "fw1",
             .FileName = "rcu.bin",
             .Type = "MCU",
             .Version = "v2.1",
             .MD5 = "abc",
             .FileSize = 4294967296,
             .IsValid = true,
             .UploadedAt = "2024-03-18T10:20:00+08:00",
             .PublishRemark = ""};
  EXPECT_EQ(jsonText(f),
            R"({"firmwareId":"fw1","fileName":"rcu.bin","type":"MCU","version":"v2.1",)"
            R"("md5":"abc","fileSize":4294967296,"isValid":true,)"
            R"("uploadedAt":"2024-03-18T10:20:00+08:00"})");
  // The read back uses a set remark, so the key left out above is also written and read once.
  f.PublishRemark = "正式版";
  Firmware decoded;
  ASSERT_TRUE(decodeText(jsonText(f), decoded));
  EXPECT_EQ(decoded, f);
}

TEST(CatalogueRecordsJson, WrongTypesFail) {
  struct Case {
    const char* body;
    bool blockTypeOK;
    bool firmwareOK;
  } cases[] = {
      {R"({"code":"7"})", false, true},
      {R"({"code":7.5})", false, true},
      {R"({"sortOrder":1e2})", true, true},  // an integral exponent is an integer
      {R"({"code":9223372036854775808})", false, true},
      {R"({"enabled":1})", false, true},
      {R"({"fileSize":"12"})", true, false},
      {R"({"isValid":"true"})", true, false},
      {R"({"fileSize":null,"code":null})", true, true},
      {"[1]", false, false},
      {"", false, false},
  };
  // A key of the other record is unknown to this one and ignored: {"code":"7"} fails BlockType
  // alone. An array or an empty text is no object and fails both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    BlockType type;
    Firmware f;
    EXPECT_EQ(decodeText(c.body, type).has_value(), c.blockTypeOK);
    EXPECT_EQ(decodeText(c.body, f).has_value(), c.firmwareOK);
  }
}

Firmware firmware(std::string fileName, std::string type, std::string version) {
  Firmware f;
  f.FileName = std::move(fileName);
  f.Type = std::move(type);
  f.Version = std::move(version);
  return f;
}

TEST(FirmwareMatcher, TypeIsExactAndKeywordIgnoresCase) {
  const Firmware host = firmware("rcu-host.bin", "MCU", "v2.1");
  const Firmware panel = firmware("Panel-V2.bin", "mcu", "1.0");
  const Firmware chinese = firmware("面板固件.bin", "PANEL", "3");
  // For the keyword "bin v" the host reads "rcu-host.bin v2.1" and matches, while the panel reads
  // "Panel-V2.bin 1.0" and does not. A type and a keyword must both hold.
  struct Case {
    FirmwareFilter filter;
    bool host, panel, chinese;
  } cases[] = {
      {{"", ""}, true, true, true},
      {{"MCU", ""}, true, false, false},
      {{"mcu", ""}, false, true, false},
      {{"", "V2"}, true, true, false},
      {{"", "  v2 \t"}, true, true, false},
      {{"", "bin v"}, true, false, false},  // the name and the version joined by a blank
      {{"", "固件"}, false, false, true},
      {{"MCU", "panel"}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.Type + "|" + c.filter.Keyword);
    FirmwareMatcher m(c.filter);
    EXPECT_EQ(m(host), c.host);
    EXPECT_EQ(m(panel), c.panel);
    EXPECT_EQ(m(chinese), c.chinese);
  }
}

}  // namespace
}  // namespace domain
