#pragma once

#include <memory>

#include "internal/repository/model_group_repository.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// The model groups in the collection `model_groups`, each field stored as its description says
// (domain/model_group.h, record_mapping.h; the record id is the group id). Keeps no state
// besides the client.
class modelGroupRepository : public repository::ModelGroupRepository {
 public:
  explicit modelGroupRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Every record in the server's order; client errors unchanged.
  platform::Result<std::vector<domain::ModelGroup>> List(const platform::Context& ctx) override;
  // A new record of the group's fields (any id in it is ignored: the server assigns one); fails
  // with "model_group: create: " and the client's error.
  platform::Result<domain::ModelGroup> Create(const platform::Context& ctx,
                                              const domain::ModelGroup& group) override;
  // Changes the fields of the record `group.ID`; fails with "model_group: update: " and
  // the client's error (an unknown id is the server's not-found answer).
  platform::Result<domain::ModelGroup> Update(const platform::Context& ctx,
                                              const domain::ModelGroup& group) override;
  // Deletes the record; client errors unchanged.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace pocketbase
