#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/term_repository.h"

namespace service {

// The dictionary inside one unit of the store (TermService::InUnit): every operation sees the
// unit's earlier changes, and the changes are kept together or not at all.
class TermUnit {
 public:
  TermUnit(const platform::Context& ctx, repository::TermRepository& tx) : ctx_(ctx), tx_(tx) {}

  // As TermService::Match.
  platform::Result<repository::TermMatches> Match(const std::vector<std::string>& values,
                                                  const std::string& domain) const;
  // As TermService::Ensure, for a text named when the unit was opened.
  platform::Result<domain::Term> Ensure(std::string_view text, const std::string& domain) const;
  platform::Result<domain::Term> Update(const domain::Term& term) const {
    return tx_.Update(ctx_, term);
  }

 private:
  const platform::Context& ctx_;
  repository::TermRepository& tx_;
};

// The i18n dictionary as the term endpoints and the model import use it. Listing, creating,
// updating and the sync state pass straight to the store; every store error reaches the
// caller unchanged. Safe to share between request threads.
class TermService {
 public:
  explicit TermService(std::shared_ptr<repository::TermRepository> repo) : repo_(std::move(repo)) {}

  // One page of the listing, as a scan of the terms (TermRepository::ScanPage).
  platform::Result<repository::TermPageScan> List(const platform::Context& ctx,
                                                  const domain::TermFilter& filter) const {
    return repo_->ScanPage(ctx, filter);
  }
  platform::Result<domain::Term> Create(const platform::Context& ctx,
                                        const domain::Term& term) const {
    return repo_->Create(ctx, term);
  }
  platform::Result<domain::Term> Update(const platform::Context& ctx,
                                        const domain::Term& term) const {
    return repo_->Update(ctx, term);
  }
  platform::Result<domain::SyncState> SyncState(const platform::Context& ctx,
                                                const std::string& domain) const {
    return repo_->SyncState(ctx, domain);
  }

  // The terms of `domain` whose Chinese text equals one of `values`, keyed by the trimmed
  // value. Blank values are dropped; the store is asked even when none is left.
  platform::Result<repository::TermMatches> Match(const platform::Context& ctx,
                                                  const std::vector<std::string>& values,
                                                  const std::string& domain) const;

  // The term of `domain` with the trimmed `text`, created when there is none (source
  // "manual", not reviewed, translate status "pending"; the store assigns identifier, anchor
  // and times). Calls for the same domain and text run one at a time within the process, so
  // concurrent imports that meet one new text create one term for it. A blank text is not
  // refused here.
  platform::Result<domain::Term> Ensure(const platform::Context& ctx, std::string_view text,
                                        const std::string& domain) const;

  // Runs `work` as one unit of the store (TermRepository::Batch): the development store keeps
  // all its creates and updates in one write, or none of them when `work` or the write fails.
  // `ensureTexts` names the texts `work` may ensure in `domain`: their Ensure calls are kept
  // apart from concurrent ones for the same texts, as Ensure's are.
  platform::Status InUnit(const platform::Context& ctx, const std::string& domain,
                          const std::vector<std::string>& ensureTexts,
                          const std::function<platform::Status(TermUnit& unit)>& work) const;

  // The sync protocol: `Unchanged` with the version when `clientVersion` equals the domain's
  // version, else every term of the domain and the version they were read with. A client
  // without a version sends -1 and so always receives the whole domain.
  struct Sync {
    bool Unchanged = false;
    std::int64_t Version = 0;
    std::shared_ptr<const repository::TermScan> Items;  // null when unchanged
  };
  platform::Result<Sync> ListSince(const platform::Context& ctx, const std::string& domain,
                                   std::int64_t clientVersion) const;

 private:
  std::mutex& ensureLock(std::string_view domain, std::string_view text) const;

  std::shared_ptr<repository::TermRepository> repo_;
  // Striped by domain and text: one lock per key at a bounded cost; keys that share a stripe
  // merely wait for each other.
  mutable std::array<std::mutex, 64> ensureLocks_;
};

}  // namespace service
