#pragma once

#include <cstdint>
#include <memory>

#include "internal/repository/block_type_repository.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/keyed_locks.h"

namespace pocketbase {

// The block types in the collection `block_types` (code, name, en_us, enabled, sort_order;
// the record id is the block type's id). Client errors are returned unchanged; its only state
// besides the client are the locks that keep upserts of one code apart.
class blockTypeRepository : public repository::BlockTypeRepository {
 public:
  explicit blockTypeRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Every record, by sort order and, for equal sort orders, by code.
  platform::Result<std::vector<domain::BlockType>> List(const platform::Context& ctx) override;
  // A new record of the five fields, a sort order of 0 sent as the code (any id is ignored:
  // the server assigns one).
  platform::Result<domain::BlockType> Create(const platform::Context& ctx,
                                             const domain::BlockType& type) override;
  // The five fields of the record `type.ID` as given; an unknown id is the server's
  // not-found answer.
  platform::Result<domain::BlockType> Update(const platform::Context& ctx,
                                             const domain::BlockType& type) override;
  // Deletes the record; an unknown id is the server's not-found answer.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;
  // Looks up the records with "code = N": none, Create; else Update of the first one's id. A
  // sort order of 0 becomes the code on both paths. Upserts of one code in this process run
  // one after the other, so concurrent imports cannot create one code twice.
  platform::Result<domain::BlockType> UpsertByCode(const platform::Context& ctx,
                                                   const domain::BlockType& type) override;
  // Runs `work` on a plan of the catalogue: its upserts, creates, updates and deletes are
  // planned against the catalogue as read when the unit starts (each returns the record it
  // will store, under an id chosen here for a new one) and, when `work` succeeds, sent in one
  // batch request, one transaction, all or none. The codes the unit upserts are held against
  // other upserts of this process while it is sent; a code that another writer created or
  // removed since the unit read the catalogue fails the unit. Nothing is stored when `work`
  // or the batch fails. A unit of more than kBatchMaxRequests changes is sent in several
  // batches, each all or none.
  platform::Status Batch(
      const platform::Context& ctx,
      const std::function<platform::Status(BlockTypeRepository& tx)>& work) override;

 private:
  std::shared_ptr<Client> client_;
  KeyedLocks<std::int64_t> upserts_;
};

// A `block_types` record as a block type: code and sort_order by intVal, enabled only when
// stored as a boolean.
domain::BlockType toBlockType(const Record& r);

}  // namespace pocketbase
