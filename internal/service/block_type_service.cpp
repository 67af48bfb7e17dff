#include "internal/service/block_type_service.h"

namespace service {

BlockTypeImport BlockTypeService::Import(const platform::Context& ctx,
                                         const std::vector<domain::BlockType>& items) const {
  BlockTypeImport outcome;
  for (const auto& item : items) {
    if (auto stored = repo_->UpsertByCode(ctx, item); !stored) {
      outcome.Status = std::unexpected(stored.error());
      return outcome;
    }
    ++outcome.Imported;
  }
  return outcome;
}

}  // namespace service
