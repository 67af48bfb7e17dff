#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/model_group.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// The model groups. Implementations are safe to call from any thread.
class ModelGroupRepository {
 public:
  virtual ~ModelGroupRepository() = default;

  // All groups in stored order.
  virtual platform::Result<std::vector<domain::ModelGroup>> List(const platform::Context& ctx) = 0;
  // What List gives, as a scan. This default holds copies.
  virtual platform::Result<std::shared_ptr<const Scan<domain::ModelGroup>>> ScanAll(
      const platform::Context& ctx) {
    return scanOf(List(ctx));
  }
  // Stores a new group under an id the store assigns; returns the stored group.
  virtual platform::Result<domain::ModelGroup> Create(const platform::Context& ctx,
                                                      const domain::ModelGroup& group) = 0;
  // Replaces the group named by `group.ID`; returns the stored group.
  virtual platform::Result<domain::ModelGroup> Update(const platform::Context& ctx,
                                                      const domain::ModelGroup& group) = 0;
  virtual platform::Status Delete(const platform::Context& ctx, const std::string& id) = 0;
};

}  // namespace repository
