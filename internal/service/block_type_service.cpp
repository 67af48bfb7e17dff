#include "internal/service/block_type_service.h"

namespace service {

BlockTypeImport BlockTypeService::Import(const platform::Context& ctx,
                                         const std::vector<domain::BlockType>& items) const {
  BlockTypeImport outcome;
  // The unit succeeds also when an item fails, so that the items before it stay stored.
  auto stored = repo_->Batch(ctx, [&](repository::BlockTypeRepository& tx) -> platform::Status {
    for (const auto& item : items) {
      if (auto st = tx.UpsertByCode(ctx, item); !st) {
        outcome.Status = std::unexpected(st.error());
        return {};
      }
      ++outcome.Imported;
    }
    return {};
  });
  if (!stored) {
    // Nothing of the unit was kept.
    outcome.Imported = 0;
    outcome.Status = stored;
  }
  return outcome;
}

}  // namespace service
