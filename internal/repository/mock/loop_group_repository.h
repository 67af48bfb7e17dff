#pragma once

#include <string>

#include "internal/repository/loop_group_repository.h"
#include "internal/repository/mock/list_repository.h"

namespace mock {

// Unknown loop-group ids: "group: not found: <id>".
PLATFORM_NAMED_ERROR(ErrGroupNotFound, "group: not found");

// The loop groups of the development store: read from "system-groups.json" at construction,
// kept in memory and mirrored to the data directory after every change. Every create raises
// the counter; an empty id becomes "group-<counter>" (moved on past ids still held) and an
// empty loop type "DO". Operations check the request context under "group.list",
// "group.create", "group.update" and "group.delete".
class LoopGroupRepository : public repository::LoopGroupRepository {
 public:
  explicit LoopGroupRepository(std::string dataDir);

  platform::Result<std::vector<domain::LoopGroup>> List(const platform::Context& ctx) override;
  // Holds the committed state it read, not copies.
  platform::Result<std::shared_ptr<const repository::Scan<domain::LoopGroup>>> ScanAll(
      const platform::Context& ctx) override {
    return list_.ScanAll(ctx);
  }
  platform::Result<domain::LoopGroup> Create(const platform::Context& ctx,
                                             const domain::LoopGroup& group) override;
  platform::Result<domain::LoopGroup> Update(const platform::Context& ctx,
                                             const domain::LoopGroup& group) override;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  ListRepository<domain::LoopGroup> list_;
};

}  // namespace mock
