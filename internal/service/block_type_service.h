#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/repository/block_type_repository.h"

namespace service {

// What an import achieved: the number of block types stored (all or none), and why it failed
// (success when every item was stored).
struct BlockTypeImport {
  std::int64_t Imported = 0;
  platform::Status Status;
};

// The block-type catalogue: single operations go straight to the store; Import stores a list
// matched by code.
class BlockTypeService {
 public:
  explicit BlockTypeService(std::shared_ptr<repository::BlockTypeRepository> repo)
      : repo_(std::move(repo)) {}

  // All of them, as a scan (ScanAll of the store).
  platform::Result<std::shared_ptr<const repository::Scan<domain::BlockType>>> List(
      const platform::Context& ctx) const {
    return repo_->ScanAll(ctx);
  }
  platform::Result<domain::BlockType> Create(const platform::Context& ctx,
                                             const domain::BlockType& type) const {
    return repo_->Create(ctx, type);
  }
  platform::Result<domain::BlockType> Update(const platform::Context& ctx,
                                             const domain::BlockType& type) const {
    return repo_->Update(ctx, type);
  }
  platform::Status Delete(const platform::Context& ctx, const std::string& id) const {
    return repo_->Delete(ctx, id);
  }
  // Upserts the items by code in the given order (a later item with the same code wins), as
  // one unit of the store (one write of the development store's file, one batch request of
  // PocketBase): all or nothing. On the first failure nothing is stored and Imported is 0.
  BlockTypeImport Import(const platform::Context& ctx,
                         const std::vector<domain::BlockType>& items) const;

 private:
  std::shared_ptr<repository::BlockTypeRepository> repo_;
};

}  // namespace service
