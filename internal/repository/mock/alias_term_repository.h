#pragma once

#include <string>

#include "internal/repository/alias_term_repository.h"
#include "internal/repository/mock/list_repository.h"

namespace mock {

// Unknown alias-term ids: "alias: not found: <id>".
PLATFORM_NAMED_ERROR(ErrAliasNotFound, "alias: not found");

// The alias terms of the development store: read from "aliases.json" at construction, kept in
// memory and mirrored to the data directory after every change. Every create raises the
// counter, also when the record brings its own id; an empty id becomes "alias-<counter>"
// (moved on past ids still held). Operations check the request context under "alias.list",
// "alias.create", "alias.update" and "alias.delete".
class AliasTermRepository : public repository::AliasTermRepository {
 public:
  explicit AliasTermRepository(std::string dataDir);

  platform::Result<std::vector<domain::AliasTerm>> List(const platform::Context& ctx) override;
  // Holds the committed state it read, not copies.
  platform::Result<std::shared_ptr<const repository::Scan<domain::AliasTerm>>> ScanAll(
      const platform::Context& ctx) override {
    return list_.ScanAll(ctx);
  }
  platform::Result<domain::AliasTerm> Create(const platform::Context& ctx,
                                             const domain::AliasTerm& term) override;
  platform::Result<domain::AliasTerm> Update(const platform::Context& ctx,
                                             const domain::AliasTerm& term) override;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  ListRepository<domain::AliasTerm> list_;
};

}  // namespace mock
