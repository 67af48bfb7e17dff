#include "internal/service/block_type_service.h"

namespace service {

BlockTypeImport BlockTypeService::Import(const platform::Context& ctx,
                                         const std::vector<domain::BlockType>& items) const {
  BlockTypeImport outcome;
  // The first failure fails the unit: nothing of it is kept.
  outcome.Status = repo_->Batch(ctx, [&](repository::BlockTypeRepository& tx) -> platform::Status {
    for (const auto& item : items) {
      if (auto st = tx.UpsertByCode(ctx, item); !st) return std::unexpected(st.error());
    }
    return {};
  });
  if (outcome.Status) outcome.Imported = static_cast<std::int64_t>(items.size());
  return outcome;
}

}  // namespace service
