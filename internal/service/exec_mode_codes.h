#pragma once

// The execution-mode table of a compile: scene cards name their execution mode by label,
// the host knows it by an 8-bit code, and both come from the condition model that the room's
// devices name. A table sent by a client is never used.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"
#include "internal/platform/context.h"
#include "internal/repository/model_repository.h"

namespace service {

// The parts of `text` between commas, each trimmed of Unicode white space, empty ones dropped.
std::vector<std::string> splitCsv(std::string_view text);

// A label "<digits><rest>", with optional white space (blank, tab, line feed, form feed,
// carriage return) before the digits and between them and the rest, where the rest holds no
// line feed: its leading number and its rest. Nothing for any other label.
struct IndexPrefix {
  std::string_view number;  // the digits, 0 to 9 only
  std::string_view rest;
};
std::optional<IndexPrefix> matchIndexPrefix(std::string_view label);

// The mode name of a label: the rest after a leading number, else the whole label; trimmed.
std::string stripIndexPrefix(std::string_view label);

// The table of a condition model's content: `ConfigConcitons` -> `ExecludeMode` -> `Conction`
// (one condition object or a list of them), each with the comma-separated labels of
// `@DataRange` and the codes of `@DataRangeValue` at the same positions. A label's code is
// its value code when that is a decimal number 0 to 255, else its own leading number when
// that is 0 to 255; labels with neither, or with an empty name, are skipped, and a later
// label replaces an earlier one of the same name. None when the content has another shape or
// no label has a code.
std::optional<domain::ExecModeTable> extractExecModeCodes(
    const std::optional<platform::json::bj::object>& content);

// The table of the condition model named by the first device that names one: the first of
// the first 200 condition models in the catalogue whose first name is exactly that (the
// store's FindConditionModel). None when no device names a model, the lookup fails, or no
// model has that name; failures are not reported, the compile then simply knows fewer modes.
std::optional<domain::ExecModeTable> buildExecModeCodes(const platform::Context& ctx,
                                                        repository::ModelRepository& models,
                                                        const domain::ConfigData& config);

}  // namespace service
