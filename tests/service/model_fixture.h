#pragma once

// A small host model file for the import tests. Its unanchored Chinese texts, in field
// order: 客控主机 (name), 湖畔智能 (brand), 继电器回路, 调光回路 and 继电器回路 again (an event);
// the key class already carries the anchor i18n_7.

namespace testutil {

inline constexpr const char* kHostModelXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- exported by the configuration tool -->
<DeviceModeInfo>
  <Description>
    <DEV_NAME> 客控主机 </DEV_NAME>
    <DEV_BRAND>湖畔智能</DEV_BRAND>
    <DEV_INTERFACE>RS485</DEV_INTERFACE>
    <DEV_BASIC_CLASS_FILENAME>base.xml</DEV_BASIC_CLASS_FILENAME>
  </Description>
  <DeviceObjectNodes>
    <DeviceClass class="Relay" Desc="继电器回路" Count="8"/>
    <DeviceClass class="Dimmer" Desc="调光回路" Count="2"/>
    <DeviceClass class="Key" Desc="[按键,i18n_7]" Count="4"/>
  </DeviceObjectNodes>
  <Events>
    <Event Name="继电器回路" Code="E1"/>
  </Events>
</DeviceModeInfo>
)";

// A base-class file without any Chinese text.
inline constexpr const char* kPlainBaseClassXML =
    R"(<DeviceObjects><DeviceClass Desc="Relay"/><DeviceClass Desc="Dimmer"/></DeviceObjects>)";

}  // namespace testutil
