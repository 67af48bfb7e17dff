#include "internal/repository/mock/block_type_repository.h"

namespace mock {

namespace {

using Batch = ListRepository<domain::BlockType>::Batch;

const ListDescription<domain::BlockType> kBlockTypes{
    .fileName = "block-types.json",
    .scope = "block_type",
    .idPrefix = "bt-",
    .notFound = &ErrBlockTypeNotFound,
    .id = &domain::BlockType::ID,
};

domain::BlockType withSortOrder(domain::BlockType type) {
  if (type.SortOrder == 0) type.SortOrder = type.Code;
  return type;
}

}  // namespace

BlockTypeRepository::BlockTypeRepository(std::string dataDir)
    : list_(std::move(dataDir), kBlockTypes) {}

platform::Result<std::vector<domain::BlockType>> BlockTypeRepository::List(
    const platform::Context& ctx) {
  return list_.List(ctx);
}

platform::Result<domain::BlockType> BlockTypeRepository::Create(const platform::Context& ctx,
                                                                const domain::BlockType& type) {
  return list_.Create(ctx, withSortOrder(type));
}

platform::Result<domain::BlockType> BlockTypeRepository::Update(const platform::Context& ctx,
                                                                const domain::BlockType& type) {
  return list_.Update(ctx, type);
}

platform::Status BlockTypeRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return list_.Delete(ctx, id);
}

platform::Result<domain::BlockType> BlockTypeRepository::UpsertByCode(
    const platform::Context& ctx, const domain::BlockType& type) {
  return list_.change(ctx, "block_type.upsert",
                      [&](Batch& b) -> platform::Result<domain::BlockType> {
                        for (auto& stored : b.items) {
                          if (stored.Code != type.Code) continue;
                          domain::BlockType next = type;
                          next.ID = stored.ID;
                          stored = next;
                          return next;
                        }
                        return b.append(withSortOrder(type));
                      });
}

}  // namespace mock
