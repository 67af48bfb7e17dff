#pragma once

// The approval state of a submitted template (device or configuration template). A submitted
// template is pending; an administrator approves it (listed in the shared catalogue from then
// on) or rejects it (listed nowhere).

#include <string>

namespace domain {

using TemplateStatus = std::string;

inline constexpr const char* kTemplatePending = "pending";
inline constexpr const char* kTemplateApproved = "approved";
inline constexpr const char* kTemplateRejected = "rejected";

}  // namespace domain
