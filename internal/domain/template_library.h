#pragma once

// Per room type, the front end's private library of scene templates and action groups; the
// server stores and returns it without looking inside.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/free_form.h"
#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

struct TemplateLibrary {
  // Each entry a free-form object, or null.
  std::optional<std::vector<bj::value>> CustomSceneTemplates;
  std::optional<std::vector<bj::value>> CustomActionGroups;

  friend bool operator==(const TemplateLibrary&, const TemplateLibrary&) = default;
};

bj::value toJson(const TemplateLibrary& library);
// Appends the text of toJson(library) without building that value: a library is kept and
// answered whole, so its answer costs the text alone.
platform::Status appendJson(std::string& out, const TemplateLibrary& library);
// The length of that text, found without holding more of it than one entry: an answer reserves
// it, so that a long text is not grown by copies.
platform::Result<std::size_t> jsonLength(const TemplateLibrary& library);
platform::Status decodeJson(const bj::value& v, TemplateLibrary& library);

}  // namespace domain
