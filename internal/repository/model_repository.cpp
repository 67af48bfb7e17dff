/*
 * Finds a condition model by listing one page through the store's own List and returning the first
 * whose leading name equals the wanted one; no match is an empty optional, not an error.
 */
#include "internal/repository/model_repository.h"

namespace repository {

namespace {

// A missing or empty list of names matches nothing.
bool isNamed(const domain::DeviceModel& model, std::string_view name) {
  return model.ModelName && !model.ModelName->empty() && model.ModelName->front() == name;
}

}  // namespace

platform::Result<std::optional<domain::DeviceModel>> ModelRepository::FindConditionModel(
    const platform::Context& ctx, const std::string& name) {
  domain::ModelFilter filter;
  filter.Type = domain::kModelTypeCondition;
  filter.Page = 1;
  filter.PageSize = static_cast<std::int64_t>(kConditionModelWindow);
  auto page = List(ctx, filter);
  if (!page) return std::unexpected(page.error());
  for (auto& model : page->Items)
    if (isNamed(model, name)) return std::move(model);
  return std::nullopt;
}

}  // namespace repository
