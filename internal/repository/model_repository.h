#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "internal/domain/device_model.h"
#include "internal/domain/model_filter.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// The model a read or change names is not stored; every store's not-found error has this
// identity (its text is the store's own).
PLATFORM_NAMED_ERROR(ErrModelNotFound, "model: not found");

// The device-model catalogue. Every store applies the filter and paging rules of
// domain::ModelMatcher and domain::pageWindow, returns models in its own order with their
// `ContentJSON`, and hands out copies. Implementations are safe to call from any thread.
class ModelRepository {
 public:
  virtual ~ModelRepository() = default;

  // The requested page of the models matching `filter`, and the number of all matches.
  virtual platform::Result<domain::ModelPage> List(const platform::Context& ctx,
                                                   const domain::ModelFilter& filter) = 0;
  // What List gives, as a scan. This default holds copies of the page's models.
  virtual platform::Result<PageScan<domain::DeviceModel>> ScanPage(
      const platform::Context& ctx, const domain::ModelFilter& filter) {
    return pageScanOf(List(ctx, filter));
  }
  // The model with that id, or an error when there is none.
  virtual platform::Result<domain::DeviceModel> GetByID(const platform::Context& ctx,
                                                        const std::string& id) = 0;
  // Stores a new model; returns it with its id and the fields the store filled.
  virtual platform::Result<domain::DeviceModel> Create(const platform::Context& ctx,
                                                       const domain::DeviceModel& model) = 0;
  // Replaces the model named by `model.ModelID`; returns the stored record.
  virtual platform::Result<domain::DeviceModel> Update(const platform::Context& ctx,
                                                       const domain::DeviceModel& model) = 0;
  virtual platform::Status SetStatus(const platform::Context& ctx, const std::string& id,
                                     const std::string& status) = 0;
  virtual platform::Status Delete(const platform::Context& ctx, const std::string& id) = 0;

  // How far a compile looks for its condition model: the first this many condition models.
  static constexpr std::size_t kConditionModelWindow = 200;
  // The condition model a compile takes its execution modes from: the first of the first
  // kConditionModelWindow condition models, in the store's order, whose first name is exactly
  // `name`; none when there is none. This default lists that page and searches it; the stores
  // look the name up instead, so that a compile's cost does not grow with the catalogue.
  virtual platform::Result<std::optional<domain::DeviceModel>> FindConditionModel(
      const platform::Context& ctx, const std::string& name);
};

}  // namespace repository
