#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/block_type.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// The block-type catalogue ("功能板块类型"). Implementations are safe to call from any thread.
class BlockTypeRepository {
 public:
  virtual ~BlockTypeRepository() = default;

  // All block types (the order is the store's: stored order, or by sort order).
  virtual platform::Result<std::vector<domain::BlockType>> List(const platform::Context& ctx) = 0;
  // What List gives, as a scan. This default holds copies.
  virtual platform::Result<std::shared_ptr<const Scan<domain::BlockType>>> ScanAll(
      const platform::Context& ctx) {
    return scanOf(List(ctx));
  }
  // Stores a new block type; an empty id is assigned by the store and a sort order of 0
  // becomes the code. Returns the stored record.
  virtual platform::Result<domain::BlockType> Create(const platform::Context& ctx,
                                                     const domain::BlockType& type) = 0;
  // Replaces the block type named by `type.ID` whole; returns the stored record. Unknown ids
  // fail and change nothing.
  virtual platform::Result<domain::BlockType> Update(const platform::Context& ctx,
                                                     const domain::BlockType& type) = 0;
  // Removes the block type; unknown ids fail.
  virtual platform::Status Delete(const platform::Context& ctx, const std::string& id) = 0;
  // Replaces the first block type with the same code (keeping its id) or, when there is none,
  // creates one. Returns the stored record.
  virtual platform::Result<domain::BlockType> UpsertByCode(const platform::Context& ctx,
                                                           const domain::BlockType& type) = 0;
  // Runs `work` on a view of the catalogue whose changes form one unit. A store that keeps
  // its catalogue in one file (the development store) keeps every change `work` made in one
  // write, or none of them when `work` fails or the write does; other stores apply each change
  // as it is made, which is what this default does. Returns work's failure or the store's.
  virtual platform::Status Batch(
      const platform::Context& ctx,
      const std::function<platform::Status(BlockTypeRepository& tx)>& work) {
    (void)ctx;
    return work(*this);
  }
};

}  // namespace repository
