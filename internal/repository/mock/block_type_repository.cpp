/*
 * Keeps block types in a shared list store and adds two rules of its own: a default sort order and
 * an upsert keyed by code. Single calls go straight to the list, while a batch wraps the list's
 * draft in a Unit, so that the caller's work runs against the same interface. Both ways share the
 * helpers for the sort order and the upsert, which keeps their results alike.
 */
#include "internal/repository/mock/block_type_repository.h"

namespace mock {

namespace {

using Draft = ListRepository<domain::BlockType>::Batch;

// List, Create, Update and Delete hand the list no operation name, so theirs come from this scope;
// the upserts pass "block_type.upsert" themselves.
const ListDescription<domain::BlockType> kBlockTypes{
    .fileName = "block-types.json",
    .scope = "block_type",
    .idPrefix = "bt-",
    .notFound = &ErrBlockTypeNotFound,
    .id = &domain::BlockType::ID,
};

domain::BlockType withSortOrder(domain::BlockType type) {
  // Code 7 with sort order 0 is stored with sort order 7, while a sort order of 3 stays 3. Update
  // does not come through here, so it can store a 0.
  if (type.SortOrder == 0) type.SortOrder = type.Code;
  return type;
}

platform::Result<domain::BlockType> upsertIn(Draft& b, const domain::BlockType& type) {
  // A linear scan by code, which takes the first match; the id given by the caller is ignored when
  // the code is already held.
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i].Code != type.Code) continue;
    domain::BlockType next = type;
    next.ID = b[i].ID;
    b.replace(i, next);
    return next;
  }
  return b.append(withSortOrder(type));
}

// The catalogue inside one unit: every operation acts on the unit's draft at once.
class Unit : public repository::BlockTypeRepository {
 public:
  // Holds a reference to the draft and does not own it, so a Unit must not outlive the change that
  // supplied the draft.
  explicit Unit(Draft& b) : b_(b) {}
  platform::Result<std::vector<domain::BlockType>> List(const platform::Context&) override {
    return std::vector<domain::BlockType>(b_.begin(), b_.end());
  }
  platform::Result<domain::BlockType> Create(const platform::Context&,
                                             const domain::BlockType& type) override {
    return b_.append(withSortOrder(type));
  }
  platform::Result<domain::BlockType> Update(const platform::Context&,
                                             const domain::BlockType& type) override {
    auto at = b_.indexOf(type.ID);
    // A negative index means the id is not held; it has to be ruled out before the cast to an
    // unsigned position.
    if (at < 0) return std::unexpected(b_.notFound(type.ID));
    b_.replace(static_cast<std::size_t>(at), type);
    return type;
  }
  platform::Status Delete(const platform::Context&, const std::string& id) override {
    auto at = b_.indexOf(id);
    if (at < 0) return std::unexpected(b_.notFound(id));
    b_.erase(static_cast<std::size_t>(at));
    return {};
  }
  platform::Result<domain::BlockType> UpsertByCode(const platform::Context&,
                                                   const domain::BlockType& type) override {
    return upsertIn(b_, type);
  }

 private:
  Draft& b_;
};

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
  return list_.change(
      ctx, "block_type.upsert",
      [&](Draft& b) -> platform::Result<domain::BlockType> { return upsertIn(b, type); });
}

platform::Status BlockTypeRepository::Batch(
    const platform::Context& ctx,
    const std::function<platform::Status(repository::BlockTypeRepository& tx)>& work) {
  return list_.changeAll(ctx, "block_type.upsert", [&](Draft& b) -> platform::Status {
    // The unit lives only for this call, so the work must not keep the reference it is given. A
    // failure of the work is returned to the list as the outcome of the change.
    Unit unit(b);
    return work(unit);
  });
}

}  // namespace mock
