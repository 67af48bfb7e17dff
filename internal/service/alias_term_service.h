#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/repository/alias_term_repository.h"

namespace service {

// The alias-term catalogue. Create and Update first give an absent type range an empty list
// and an empty status "draft"; List and Delete go straight to the store.
class AliasTermService {
 public:
  explicit AliasTermService(std::shared_ptr<repository::AliasTermRepository> repo)
      : repo_(std::move(repo)) {}

  // All of them, as a scan (ScanAll of the store).
  platform::Result<std::shared_ptr<const repository::Scan<domain::AliasTerm>>> List(
      const platform::Context& ctx) const {
    return repo_->ScanAll(ctx);
  }
  platform::Result<domain::AliasTerm> Create(const platform::Context& ctx,
                                             domain::AliasTerm term) const;
  platform::Result<domain::AliasTerm> Update(const platform::Context& ctx,
                                             domain::AliasTerm term) const;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) const {
    return repo_->Delete(ctx, id);
  }

 private:
  std::shared_ptr<repository::AliasTermRepository> repo_;
};

}  // namespace service
