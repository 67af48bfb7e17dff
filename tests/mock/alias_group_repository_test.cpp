// The alias-term and loop-group stores of the development store: identifiers, whole-record
// updates, not-found texts, operation names and the data files they write.

#include <gtest/gtest.h>

#include "internal/repository/mock/alias_term_repository.h"
#include "internal/repository/mock/loop_group_repository.h"
#include "mock/temp_dir.h"

namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// Sets the id and name alone. Other fields keep their defaults, which the whole-record comparisons
// below rely on.
domain::AliasTerm alias(std::string id, std::string name = "") {
  domain::AliasTerm t;
  t.ID = std::move(id);
  t.Name = std::move(name);
  return t;
}

domain::LoopGroup group(std::string id, std::string name = "", std::string loopType = "") {
  domain::LoopGroup g;
  g.ID = std::move(id);
  g.Name = std::move(name);
  g.LoopType = std::move(loopType);
  return g;
}

class AliasGroupTest : public ::testing::Test {
 protected:
  // The working directory is built from dir.path(), so dir has to be declared first; destruction
  // runs the other way round.
  TempDir dir;
  testutil::WorkingDir cd{dir.path()};  // away from the seeds of the source tree
  platform::Context ctx;
};

TEST_F(AliasGroupTest, FreshStoresNumberFromOneAndGivenIdsStillConsumeANumber) {
  mock::AliasTermRepository aliases(dir.path());
  mock::LoopGroupRepository groups(dir.path());
  struct Step {
    std::string givenId;
    std::string wantAlias;
    std::string wantGroup;
  } steps[] = {
      {"", "alias-1", "group-1"},
      {"mine", "mine", "mine"},
      {"", "alias-3", "group-3"},
  };
  // The second step stores "mine" but still uses up number 2, so the third gets 3. Both stores go
  // through the same steps and must number alike.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.givenId);
    EXPECT_EQ(aliases.Create(ctx, alias(s.givenId))->ID, s.wantAlias);
    EXPECT_EQ(groups.Create(ctx, group(s.givenId))->ID, s.wantGroup);
  }
}

TEST_F(AliasGroupTest, GeneratedIdsNeverRepeatOneStillHeld) {
  // Two records, one of which holds the number the counter reaches next.
  writeFile(dir / "aliases.json", R"([{"id":"x"},{"id":"alias-3"}])");
  // Numbering starts from the count of loaded records, here 2, so 3 is tried first. Aliases hold
  // alias-3 and move on to 4; groups hold 3 and 4 and move on to 5.
  writeFile(dir / "system-groups.json", R"([{"id":"group-3"},{"id":"group-4"}])");
  mock::AliasTermRepository aliases(dir.path());
  mock::LoopGroupRepository groups(dir.path());
  EXPECT_EQ(aliases.Create(ctx, {})->ID, "alias-4");
  EXPECT_EQ(groups.Create(ctx, {})->ID, "group-5");
  // The deleted record held the highest number, yet that number is not given out again: the
  // counter of a running store does not go back.
  ASSERT_TRUE(groups.Delete(ctx, "group-5"));
  EXPECT_EQ(groups.Create(ctx, {})->ID, "group-6");
}

TEST_F(AliasGroupTest, LoopGroupStoreDefaultsTheLoopTypeOnCreateOnly) {
  mock::LoopGroupRepository groups(dir.path());
  // An empty loop type becomes "DO", while one that is given, such as "DI" below, is kept.
  EXPECT_EQ(groups.Create(ctx, group("", "照明"))->LoopType, "DO");
  EXPECT_EQ(groups.Create(ctx, group("", "门磁", "DI"))->LoopType, "DI");
  // An update stores what it is given.
  EXPECT_EQ(groups.Update(ctx, group("group-1"))->LoopType, "");
}

TEST_F(AliasGroupTest, UpdateReplacesTheRecordWhole) {
  mock::AliasTermRepository aliases(dir.path());
  // Filled well beyond id and name, so that a field carried over from the old record would show in
  // the comparison after the update.
  auto full = alias("", "廊灯");
  full.EnUS = "Corridor light";
  full.TypeRange = std::vector<std::int64_t>{1};
  full.GroupID = "group-1";
  full.Published = full.Enabled = true;
  ASSERT_TRUE(aliases.Create(ctx, full));
  auto updated = aliases.Update(ctx, alias("alias-1", "过道灯"));
  ASSERT_TRUE(updated);
  auto stored = aliases.List(ctx)->at(0);
  EXPECT_EQ(stored, alias("alias-1", "过道灯"));
  // Fixes the form on disk too: the empty English name and group id are left out, the unset type
  // range is written as null, and false flags are written out.
  EXPECT_EQ(readFile(dir / "aliases.json"),
            R"([{"id":"alias-1","name":"过道灯","typeRange":null,"published":false,)"
            R"("enabled":false}])");
}

TEST_F(AliasGroupTest, UnknownIdsAndCancelledRequests) {
  mock::AliasTermRepository aliases(dir.path());
  mock::LoopGroupRepository groups(dir.path());
  // Creating and deleting group-1 first gives the table below a record that did exist and is gone.
  ASSERT_TRUE(groups.Create(ctx, {}));
  ASSERT_TRUE(groups.Delete(ctx, "group-1"));
  platform::Context cancelled;
  cancelled.cancel();
  // Gives an empty text on success, so a call that should have failed shows up as a mismatch with
  // the expected message.
  auto errorOf = [](const auto& result) {
    return result ? std::string() : result.error().message();
  };
  // The calls run while the table is being built, from top to bottom; the loop afterwards only
  // compares their texts.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {errorOf(aliases.Update(ctx, alias("a9"))), "alias: not found: a9"},
      {errorOf(aliases.Delete(ctx, "a9")), "alias: not found: a9"},
      {errorOf(groups.Update(ctx, group("g9"))), "group: not found: g9"},
      // Deleting twice: the second call finds nothing.
      {errorOf(groups.Delete(ctx, "group-1")), "group: not found: group-1"},
      {errorOf(aliases.List(cancelled)), "alias.list: context canceled"},
      {errorOf(aliases.Create(cancelled, {})), "alias.create: context canceled"},
      {errorOf(aliases.Update(cancelled, {})), "alias.update: context canceled"},
      {errorOf(aliases.Delete(cancelled, "x")), "alias.delete: context canceled"},
      {errorOf(groups.List(cancelled)), "group.list: context canceled"},
      {errorOf(groups.Create(cancelled, {})), "group.create: context canceled"},
      {errorOf(groups.Update(cancelled, {})), "group.update: context canceled"},
      {errorOf(groups.Delete(cancelled, "x")), "group.delete: context canceled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // No alias was ever stored, so the file must not exist: neither an unknown id nor a cancelled
  // request may cause a write.
  EXPECT_FALSE(std::filesystem::exists(dir / "aliases.json"));
}

TEST_F(AliasGroupTest, ChangesAreReadBackAfterARestart) {
  {
    // The inner scope ends the first store before the second is opened, so what the second lists
    // can only have come from the file.
    mock::LoopGroupRepository groups(dir.path());
    auto curtains = group("", "窗帘");
    curtains.Status = "draft";
    ASSERT_TRUE(groups.Create(ctx, curtains));
  }
  EXPECT_EQ(readFile(dir / "system-groups.json"),
            R"([{"id":"group-1","name":"窗帘","loopType":"DO","published":false,)"
            R"("enabled":false,"status":"draft"}])");
  mock::LoopGroupRepository restarted(dir.path());
  auto list = *restarted.List(ctx);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "窗帘");
  // One record was loaded, so numbering goes on at 2 after the restart.
  EXPECT_EQ(restarted.Create(ctx, {})->ID, "group-2");
}

}  // namespace
