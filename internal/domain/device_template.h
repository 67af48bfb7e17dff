#pragma once

// A device template ("设备配置模版"): one configured device with its input and output loops,
// its events and its loop groups, offered for reuse in other room configurations once an
// administrator has approved it. The server stores the contents without interpreting them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/room_config.h"
#include "internal/domain/template_status.h"
#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

struct DeviceTemplateInputLoop {
  std::int64_t LoopAddr = 0;
  std::int64_t DevType = 0;
  std::string Name;
  std::string Type;
  std::string GroupName;  // left out of JSON when empty
  std::string TermID;     // left out of JSON when empty

  friend bool operator==(const DeviceTemplateInputLoop&, const DeviceTemplateInputLoop&) = default;
};

struct DeviceTemplateOutputLoop {
  std::string TermID;
  std::string TermName;
  std::string Type;
  std::int64_t LoopAddr = 0;
  std::int64_t DevType = 0;
  std::string GroupName;  // left out of JSON when empty

  friend bool operator==(const DeviceTemplateOutputLoop&,
                         const DeviceTemplateOutputLoop&) = default;
};

struct DeviceTemplateLoopGroup {
  std::string Name;
  std::string EnUS;  // left out of JSON when empty
  std::string LoopType;

  friend bool operator==(const DeviceTemplateLoopGroup&, const DeviceTemplateLoopGroup&) = default;
};

struct DeviceTemplate {
  std::string ID;
  std::string DeviceID;    // "unknown" when submitted empty
  std::string DeviceName;  // left out of JSON when empty
  std::string ModelID;     // left out of JSON when empty
  std::string Name;
  std::string EnUS;    // left out of JSON when empty
  std::string Anchor;  // left out of JSON when empty
  std::string TermID;  // left out of JSON when empty
  TemplateStatus Status;
  bool Published = false;
  // Lists that were never set are written as null.
  std::optional<std::vector<DeviceTemplateInputLoop>> InputLoops;
  std::optional<std::vector<DeviceTemplateOutputLoop>> OutputLoops;
  std::optional<std::vector<ConfigEvent>> Events;
  std::optional<std::vector<DeviceTemplateLoopGroup>> LoopGroups;

  friend bool operator==(const DeviceTemplate&, const DeviceTemplate&) = default;
};

bj::value toJson(const DeviceTemplateInputLoop& loop);
bj::value toJson(const DeviceTemplateOutputLoop& loop);
bj::value toJson(const DeviceTemplateLoopGroup& group);
bj::value toJson(const DeviceTemplate& tpl);

platform::Status decodeJson(const bj::value& v, DeviceTemplateInputLoop& loop);
platform::Status decodeJson(const bj::value& v, DeviceTemplateOutputLoop& loop);
platform::Status decodeJson(const bj::value& v, DeviceTemplateLoopGroup& group);
platform::Status decodeJson(const bj::value& v, DeviceTemplate& tpl);

}  // namespace domain
