#pragma once

#include <string>

#include "internal/repository/block_type_repository.h"
#include "internal/repository/mock/list_repository.h"

namespace mock {

// Unknown block-type ids: "block_type: not found: <id>".
PLATFORM_NAMED_ERROR(ErrBlockTypeNotFound, "block_type: not found");

// The block types of the development store: read from "block-types.json" at construction,
// kept in memory in stored order and mirrored to the data directory after every change.
// Operations check the request context under "block_type.list", "block_type.create",
// "block_type.update", "block_type.delete" and "block_type.upsert". One lock serialises them,
// so an upsert's look-up and write are one step.
class BlockTypeRepository : public repository::BlockTypeRepository {
 public:
  explicit BlockTypeRepository(std::string dataDir);

  platform::Result<std::vector<domain::BlockType>> List(const platform::Context& ctx) override;
  // Holds the committed state it read, not copies.
  platform::Result<std::shared_ptr<const repository::Scan<domain::BlockType>>> ScanAll(
      const platform::Context& ctx) override {
    return list_.ScanAll(ctx);
  }
  // Raises the counter (also when an id is given); an empty id becomes "bt-<counter>" (moved
  // on past ids still held); a sort order of 0 becomes the code.
  platform::Result<domain::BlockType> Create(const platform::Context& ctx,
                                             const domain::BlockType& type) override;
  platform::Result<domain::BlockType> Update(const platform::Context& ctx,
                                             const domain::BlockType& type) override;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;
  // An existing code keeps its id and takes everything else as given, a sort order of 0
  // included; a new code is created as by Create.
  platform::Result<domain::BlockType> UpsertByCode(const platform::Context& ctx,
                                                   const domain::BlockType& type) override;
  // One write for all of `work`'s changes (checks the context under "block_type.upsert").
  platform::Status Batch(
      const platform::Context& ctx,
      const std::function<platform::Status(repository::BlockTypeRepository& tx)>& work) override;

 private:
  ListRepository<domain::BlockType> list_;
};

}  // namespace mock
