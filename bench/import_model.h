#pragma once

// The model file of the import benchmarks: a host model whose fields carry distinct Chinese
// texts, and those texts.

#include <string>

namespace benchimport {

// The i-th Chinese text: "回路" and a number written in Chinese digits.
inline std::string text(int i) {
  static const char* kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::string s = "回路";
  for (char c : std::to_string(i)) s += kDigits[c - '0'];
  return s;
}

// A host model carrying the first `texts` texts (an even number): name and brand, then one
// device class with an event per two texts.
inline std::string modelXML(int texts) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DeviceModeInfo>\n";
  xml += "  <Description>\n    <DEV_NAME>" + text(0) + "</DEV_NAME>\n";
  xml += "    <DEV_BRAND>" + text(1) + "</DEV_BRAND>\n";
  xml += "    <DEV_INTERFACE>RS485</DEV_INTERFACE>\n";
  xml += "    <DEV_BASIC_CLASS_FILENAME>base.xml</DEV_BASIC_CLASS_FILENAME>\n";
  xml += "  </Description>\n  <DeviceObjectNodes>\n";
  for (int i = 2; i < texts; i += 2) {
    xml += "    <DeviceClass class=\"C" + std::to_string(i) + "\" Desc=\"" + text(i) +
           "\" Count=\"1\">\n      <Event Name=\"" + text(i + 1) +
           "\" Code=\"E1\"/>\n    </DeviceClass>\n";
  }
  xml += "  </DeviceObjectNodes>\n</DeviceModeInfo>\n";
  return xml;
}

}  // namespace benchimport
