#pragma once

#include <memory>

#include "internal/platform/error.h"
#include "internal/repository/loop_group_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// Delete of a loop group the server cannot fetch: "group: not found: <id>".
PLATFORM_NAMED_ERROR(ErrLoopGroupNotFound, "group: not found");

// The loop groups in the collection `system_groups`, each field stored as its description says
// (domain/loop_group.h, record_mapping.h; the record id is the group id). Keeps no state
// besides the client; client errors are returned unchanged.
class loopGroupRepository : public repository::LoopGroupRepository {
 public:
  explicit loopGroupRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Every record in the server's order.
  platform::Result<std::vector<domain::LoopGroup>> List(const platform::Context& ctx) override;
  // A new record of every field as given, an empty loop type sent as "DO" (any id is
  // ignored: the server assigns one).
  platform::Result<domain::LoopGroup> Create(const platform::Context& ctx,
                                             const domain::LoopGroup& group) override;
  // Every field of the record `group.ID` as given, empty values included; an unknown id is
  // the server's not-found answer.
  platform::Result<domain::LoopGroup> Update(const platform::Context& ctx,
                                             const domain::LoopGroup& group) override;
  // Fetches the record first: ErrLoopGroupNotFound when that fails for any reason, else the
  // delete request's outcome.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace pocketbase
