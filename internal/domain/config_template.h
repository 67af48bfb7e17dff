#pragma once

// A configuration template ("配置模版"): a named, free-form JSON configuration offered for
// reuse once an administrator has approved it.

#include <string>

#include "internal/domain/template_status.h"
#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

struct ConfigTemplate {
  std::string ID;
  std::string Name;
  std::string EnUS;    // left out of JSON when empty
  std::string Anchor;  // left out of JSON when empty
  std::string TermID;  // left out of JSON when empty
  TemplateStatus Status;
  bool Published = false;
  // The template's content, any JSON type, kept as the value it arrived as: written back with
  // its keys in their original order and its numbers as read (integers stay integers). Null
  // when absent.
  platform::json::bj::value Config;

  friend bool operator==(const ConfigTemplate&, const ConfigTemplate&) = default;
};

platform::json::bj::value toJson(const ConfigTemplate& tpl);
platform::Status decodeJson(const platform::json::bj::value& v, ConfigTemplate& tpl);

}  // namespace domain
