#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/alias_term.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// The alias-term catalogue ("标准映射名"). Records are stored as given; defaults are the
// service's business. Implementations are safe to call from any thread.
class AliasTermRepository {
 public:
  virtual ~AliasTermRepository() = default;

  // All alias terms in the store's order.
  virtual platform::Result<std::vector<domain::AliasTerm>> List(const platform::Context& ctx) = 0;
  // What List gives, as a scan. This default holds copies.
  virtual platform::Result<std::shared_ptr<const Scan<domain::AliasTerm>>> ScanAll(
      const platform::Context& ctx) {
    return scanOf(List(ctx));
  }
  // Stores a new alias term; an empty id is assigned by the store. Returns the stored record.
  virtual platform::Result<domain::AliasTerm> Create(const platform::Context& ctx,
                                                     const domain::AliasTerm& term) = 0;
  // Replaces the alias term named by `term.ID` whole; returns the stored record. Unknown ids
  // fail and change nothing.
  virtual platform::Result<domain::AliasTerm> Update(const platform::Context& ctx,
                                                     const domain::AliasTerm& term) = 0;
  // Removes the alias term; unknown ids fail.
  virtual platform::Status Delete(const platform::Context& ctx, const std::string& id) = 0;
};

}  // namespace repository
