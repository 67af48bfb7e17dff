// The catalogue services over recording stand-ins of their stores: the defaults they fill in
// before a store is called, the approval state a submission gets, the import loop and the
// system-log defaults.

#include <gtest/gtest.h>

#include <memory>

#include "internal/service/alias_term_service.h"
#include "internal/service/block_type_service.h"
#include "internal/service/loop_group_service.h"
#include "internal/service/system_log_service.h"
#include "internal/service/template_service.h"

namespace {

// Stores that keep what they are given and answer it back.
struct AliasStore : repository::AliasTermRepository {
  std::vector<domain::AliasTerm> seen;
  platform::Result<std::vector<domain::AliasTerm>> List(const platform::Context&) override {
    return seen;
  }
  platform::Result<domain::AliasTerm> Create(const platform::Context&,
                                             const domain::AliasTerm& t) override {
    seen.push_back(t);
    return t;
  }
  platform::Result<domain::AliasTerm> Update(const platform::Context& ctx,
                                             const domain::AliasTerm& t) override {
    // Goes through Create so that `seen.back()` is the latest record after either call, which lets
    // one loop check both.
    return Create(ctx, t);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override { return {}; }
};

struct GroupStore : repository::LoopGroupRepository {
  std::vector<domain::LoopGroup> seen;
  platform::Result<std::vector<domain::LoopGroup>> List(const platform::Context&) override {
    return seen;
  }
  platform::Result<domain::LoopGroup> Create(const platform::Context&,
                                             const domain::LoopGroup& g) override {
    seen.push_back(g);
    return g;
  }
  platform::Result<domain::LoopGroup> Update(const platform::Context& ctx,
                                             const domain::LoopGroup& g) override {
    // Recorded through Create for the same reason as in AliasStore.
    return Create(ctx, g);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override { return {}; }
};

// Upserts succeed until the code `failAt` arrives.
struct BlockTypeStore : repository::BlockTypeRepository {
  // -1 means no failure, as long as no test imports that code.
  std::int64_t failAt = -1;
  std::vector<std::int64_t> upserted;
  platform::Result<std::vector<domain::BlockType>> List(const platform::Context&) override {
    return std::vector<domain::BlockType>{};
  }
  // Create and Update leave `upserted` alone, so it lists only what arrived through UpsertByCode,
  // in order of arrival.
  platform::Result<domain::BlockType> Create(const platform::Context&,
                                             const domain::BlockType& t) override {
    return t;
  }
  platform::Result<domain::BlockType> Update(const platform::Context&,
                                             const domain::BlockType& t) override {
    return t;
  }
  platform::Status Delete(const platform::Context&, const std::string&) override { return {}; }
  platform::Result<domain::BlockType> UpsertByCode(const platform::Context&,
                                                   const domain::BlockType& t) override {
    // The failing code is not recorded: `upserted` ends with the item before it.
    if (t.Code == failAt) return platform::fail("store down");
    upserted.push_back(t.Code);
    return t;
  }
};

struct ConfigTemplateStore : repository::ConfigTemplateRepository {
  std::vector<Record> seen;
  platform::Result<std::vector<Record>> List(const platform::Context&) override { return seen; }
  platform::Result<std::vector<Record>> ListPending(const platform::Context&) override {
    return seen;
  }
  platform::Result<Record> Create(const platform::Context&, const Record& t) override {
    seen.push_back(t);
    return t;
  }
  platform::Result<Record> Approve(const platform::Context&, const std::string&) override {
    // at() throws when nothing has been created yet, so Approve and Reject need an earlier Create.
    return seen.at(0);
  }
  platform::Result<Record> Reject(const platform::Context&, const std::string&) override {
    return seen.at(0);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override { return {}; }
};

struct LogStore : repository::SystemLogRepository {
  std::vector<domain::SystemLogEntry> seen;
  bool fail = false;
  // Takes the entry by reference and writes the ID into the caller's object. A failing store
  // returns first and leaves the entry as it came.
  platform::Status Create(const platform::Context&, domain::SystemLogEntry& e) override {
    if (fail) return platform::fail("log store down");
    // Set before the copy is pushed, so the recorded entry carries the ID as well.
    e.ID = "assigned";
    seen.push_back(e);
    return {};
  }
  platform::Result<domain::SystemLogPage> List(const platform::Context&,
                                               const domain::SystemLogQuery&) override {
    return domain::SystemLogPage{};
  }
};

platform::Context ctx;

// An absent range and an empty one are different inputs here, which is why the range is an
// optional.
domain::AliasTerm alias(std::optional<std::vector<std::int64_t>> range, std::string status) {
  domain::AliasTerm t;
  t.TypeRange = std::move(range);
  t.Status = std::move(status);
  return t;
}

// An absent range must reach the store as an empty list and an empty status as "draft". Given
// values pass unchanged, the range in its own order: {3, 1} is not sorted.
TEST(AliasTermService, DefaultsOnCreateAndUpdate) {
  auto store = std::make_shared<AliasStore>();
  service::AliasTermService svc(store);
  struct Case {
    domain::AliasTerm in;
    std::optional<std::vector<std::int64_t>> wantRange;
    std::string wantStatus;
  } cases[] = {
      {alias(std::nullopt, ""), std::vector<std::int64_t>{}, "draft"},
      {alias(std::vector<std::int64_t>{}, ""), std::vector<std::int64_t>{}, "draft"},
      {alias(std::vector<std::int64_t>{3, 1}, "published"), std::vector<std::int64_t>{3, 1},
       "published"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantStatus);
    // Runs each row through Create and then Update, since both have to fill in the same defaults.
    for (bool update : {false, true}) {
      auto stored = update ? svc.Update(ctx, c.in) : svc.Create(ctx, c.in);
      ASSERT_TRUE(stored);
      // An absent optional does not equal one holding an empty list, so this fails if the service
      // passes the missing range on.
      EXPECT_EQ(store->seen.back().TypeRange, c.wantRange);
      EXPECT_EQ(store->seen.back().Status, c.wantStatus);
    }
  }
}

TEST(LoopGroupService, DefaultsOnCreateAndUpdate) {
  auto store = std::make_shared<GroupStore>();
  service::LoopGroupService svc(store);
  // The first row leaves all fields at their defaults and expects "DO" and "draft". The second
  // sets both fields to other values, which would show a default overwriting what the caller gave.
  struct Case {
    domain::LoopGroup in;
    std::string wantType, wantStatus;
  } cases[] = {
      {{}, "DO", "draft"},
      {domain::LoopGroup{.ID = "",
                         .Name = "",
                         .EnUS = "",
                         .Anchor = "",
                         .TermID = "",
                         .LoopType = "DI",
                         .Published = false,
                         .Enabled = false,
                         .Status = "published"},
       "DI", "published"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantType);
    for (bool update : {false, true}) {
      ASSERT_TRUE(update ? svc.Update(ctx, c.in) : svc.Create(ctx, c.in));
      EXPECT_EQ(store->seen.back().LoopType, c.wantType);
      EXPECT_EQ(store->seen.back().Status, c.wantStatus);
    }
  }
}

// Whatever status the caller sends, even "approved", the stored one is "pending", so a submission
// cannot approve itself.
TEST(TemplateService, SubmissionIsPendingAndUnpublished) {
  auto store = std::make_shared<ConfigTemplateStore>();
  service::ConfigTemplateService svc(store);
  for (const char* status : {"approved", "rejected", "", "anything"}) {
    SCOPED_TRACE(status);
    domain::ConfigTemplate tpl;
    tpl.Status = status;
    // Starts as true so that the check for false below proves the service cleared it.
    tpl.Published = true;
    ASSERT_TRUE(svc.Create(ctx, tpl));
    EXPECT_EQ(store->seen.back().Status, "pending");
    EXPECT_FALSE(store->seen.back().Published);
  }
}

// The first failure fails the whole unit: nothing counts as imported (what the store keeps
// of a failed unit is its own matter: this one, without units, applies each change at once).
TEST(BlockTypeService, ImportIsOneUnitThatStopsAtTheFirstFailure) {
  // In the row {1, 2, 3} with `failAt` 2, code 1 is stored, 2 fails and 3 is never tried, yet
  // Imported is 0 and not 1. Imported counts items, not distinct codes: {1, 1, 1} gives 3. An
  // empty import succeeds with 0.
  struct Case {
    std::vector<std::int64_t> codes;
    std::int64_t failAt;
    std::int64_t wantImported;
    bool wantOK;
    std::vector<std::int64_t> wantStored;
  } cases[] = {
      {{}, -1, 0, true, {}},     {{1, 2, 3}, -1, 3, true, {1, 2, 3}}, {{1, 2, 3}, 2, 0, false, {1}},
      {{5, 6}, 5, 0, false, {}}, {{1, 1, 1}, -1, 3, true, {1, 1, 1}},  // same code: applied one
                                                                       // after the other
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantImported);
    // A new store for each row, because `upserted` only grows.
    auto store = std::make_shared<BlockTypeStore>();
    store->failAt = c.failAt;
    service::BlockTypeService svc(store);
    std::vector<domain::BlockType> items;
    for (auto code : c.codes) {
      domain::BlockType t;
      t.Code = code;
      items.push_back(t);
    }
    // The outcome carries the count and the status side by side, so a failed import can still be
    // asked for its count.
    auto outcome = svc.Import(ctx, items);
    EXPECT_EQ(outcome.Imported, c.wantImported);
    EXPECT_EQ(outcome.Status.has_value(), c.wantOK);
    if (!c.wantOK) {
      // The store's message arrives without any added prefix.
      EXPECT_EQ(outcome.Status.error().message(), "store down");
    }
    EXPECT_EQ(store->upserted, c.wantStored);
  }
}

TEST(SystemLogService, AppendFillsLevelAndModuleAndPassesErrorsOn) {
  auto store = std::make_shared<LogStore>();
  service::SystemLogService svc(store);
  domain::SystemLogEntry bare;
  ASSERT_TRUE(svc.Append(ctx, bare));
  // The defaults are visible in the caller's own entry, as is the ID from the store, because
  // Append works on the object it is given.
  EXPECT_EQ(bare.Level, "info");
  EXPECT_EQ(bare.Module, "system");
  EXPECT_EQ(bare.ID, "assigned");
  domain::SystemLogEntry given;
  given.Level = "error";
  given.Module = "publish";
  ASSERT_TRUE(svc.Append(ctx, given));
  // Level and module that are already set must reach the store untouched.
  EXPECT_EQ(store->seen.back().Level, "error");
  EXPECT_EQ(store->seen.back().Module, "publish");

  store->fail = true;
  // Sends a complete entry, so the store is the only thing that can fail here.
  auto st = svc.Append(ctx, given);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "log store down");
}

}  // namespace
