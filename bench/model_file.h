#pragma once

// The reference device-model file of the benchmarks.

#include <string>

namespace benchmodel {

// A host model of about `bytes` bytes: device classes with Chinese and anchored names,
// attributes, events and methods with parameters, as the studio's files have them.
inline std::string makeModel(std::size_t bytes) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DeviceModeInfo>\n  <Description>\n"
      "    <DEV_NAME>[智能开关面板,i18n_1]</DEV_NAME>\n    <DEV_BRAND>示例品牌</DEV_BRAND>\n"
      "    <DEV_INTERFACE>RS485</DEV_INTERFACE>\n"
      "    <DEV_BASIC_CLASS_FILENAME>base.xml</DEV_BASIC_CLASS_FILENAME>\n  </Description>\n"
      "  <DeviceObjectNodes>\n";
  for (int i = 0; xml.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    xml += "    <DeviceClass class=\"Light" + n + "\" Desc=\"灯光回路" + n + "\" Type=\"" +
           std::to_string(i % 7) + "\">\n";
    xml += "      <Attribute Name=\"[亮度,i18n_" + n + "]\" Key=\"Brightness\" Min=\"0\" " +
           "Max=\"100\">50</Attribute>\n";
    xml +=
        "      <Attribute Name=\"色温\" Key=\"ColorTemp\" Min=\"2700\" Max=\"6500\">4000"
        "</Attribute>\n";
    xml += "      <Event Name=\"开启\" Code=\"1\" />\n      <Event Name=\"关闭\" Code=\"2\" />\n";
    xml +=
        "      <Method Name=\"设置亮度\" Code=\"16\">\n        <Param Name=\"亮度值\" "
        "Type=\"uint8\" />\n        <Param Name=\"渐变时间\" Type=\"uint16\">0</Param>\n"
        "      </Method>\n";
    xml += "      <Remark>第" + n + "路照明 &amp; 调光 (loop " + n + ")</Remark>\n";
    xml += "    </DeviceClass>\n";
  }
  xml += "  </DeviceObjectNodes>\n</DeviceModeInfo>\n";
  return xml;
}

}  // namespace benchmodel
