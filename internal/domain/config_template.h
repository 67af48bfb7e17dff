#pragma once

// A configuration template ("配置模版"): a named, free-form JSON configuration offered for
// reuse once an administrator has approved it.

#include <string>
#include <string_view>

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
  // The template's content, any JSON type, kept as the text it arrived as (white space
  // removed) and written back as that text. Null when absent.
  platform::json::RawJson Config;

  // Read as raw text wherever templates are read.
  static constexpr std::string_view kRawJsonKeys[] = {"config"};

  friend bool operator==(const ConfigTemplate&, const ConfigTemplate&) = default;
};

platform::json::bj::value toJson(const ConfigTemplate& tpl);
platform::Status decodeJson(const platform::json::bj::value& v, ConfigTemplate& tpl);

}  // namespace domain
