/*
 * Exercises the mock store of model groups through List, Create, Update and Delete. Each test runs
 * on a fresh fixture, so it starts from the built-in groups mg1 to mg3 and sees nothing of another
 * test's changes. The helpers build a group from a few fields and reduce a listing to its ids,
 * which lets one comparison check both membership and order.
 */
#include "internal/repository/mock/model_group_repository.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

std::vector<std::string> idsOf(const std::vector<domain::ModelGroup>& groups) {
  std::vector<std::string> ids;
  for (const auto& g : groups) ids.push_back(g.ID);
  return ids;
}

domain::ModelGroup group(std::string id, std::string name, std::int64_t sortOrder = 0) {
  domain::ModelGroup g;
  g.ID = std::move(id);
  g.Name = std::move(name);
  g.SortOrder = sortOrder;
  return g;
}

class ModelGroupRepositoryTest : public ::testing::Test {
 protected:
  mock::ModelGroupRepository repo;
  platform::Context ctx;
};

TEST_F(ModelGroupRepositoryTest, StartsWithTheBuiltInGroups) {
  auto groups = repo.List(ctx);
  ASSERT_TRUE(groups);
  EXPECT_EQ(*platform::json::toText(platform::json::toValue(*groups)),
            R"([{"id":"mg1","name":"照明设备","enUs":"Lighting","description":"","sortOrder":1},)"
            R"({"id":"mg2","name":"窗帘设备","enUs":"Curtain","description":"","sortOrder":2},)"
            R"({"id":"mg3","name":"空调设备","enUs":"HVAC","description":"","sortOrder":3}])");
}

TEST_F(ModelGroupRepositoryTest, CreateAssignsItsOwnId) {
  // The id passed in belongs to a built-in group. Create ignores it and numbers the group itself:
  // three are held, so count + 1 gives mg4.
  auto created = repo.Create(ctx, group("mg1", "门锁", 0));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->ID, "mg4");
  EXPECT_EQ(created->Name, "门锁");
  // Stored order, not sort order.
  EXPECT_EQ(idsOf(*repo.List(ctx)), (std::vector<std::string>{"mg1", "mg2", "mg3", "mg4"}));
}

TEST_F(ModelGroupRepositoryTest, IdsAreNotReusedWhileHeld) {
  ASSERT_TRUE(repo.Delete(ctx, "mg2"));
  // Two held, count + 1 = mg3 is taken.
  EXPECT_EQ(repo.Create(ctx, group("", "a"))->ID, "mg4");
  // Now mg1, mg3 and mg4 are held: count + 1 is mg4, which is taken, so the next number is used.
  // Deleting mg5 brings back the same state, and a freed id may then be handed out again.
  EXPECT_EQ(repo.Create(ctx, group("", "b"))->ID, "mg5");
  ASSERT_TRUE(repo.Delete(ctx, "mg5"));
  EXPECT_EQ(repo.Create(ctx, group("", "c"))->ID, "mg5");
  EXPECT_EQ(idsOf(*repo.List(ctx)), (std::vector<std::string>{"mg1", "mg3", "mg4", "mg5"}));
}

TEST_F(ModelGroupRepositoryTest, UpdateReplacesWholeAndDeleteKeepsOrder) {
  // The built-in mg2 has "Curtain" as its enUs text while the helper leaves that field empty, so a
  // merge of old and new fields would show.
  auto updated = repo.Update(ctx, group("mg2", "电动窗帘", 9));
  ASSERT_TRUE(updated);
  auto list = *repo.List(ctx);
  EXPECT_EQ(list[1].Name, "电动窗帘");
  EXPECT_EQ(list[1].EnUS, "");  // replaced whole
  EXPECT_EQ(list[1].SortOrder, 9);
  ASSERT_TRUE(repo.Delete(ctx, "mg1"));
  EXPECT_EQ(idsOf(*repo.List(ctx)), (std::vector<std::string>{"mg2", "mg3"}));
}

TEST_F(ModelGroupRepositoryTest, UnknownIds) {
  auto updated = repo.Update(ctx, group("mg9", "x"));
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message(), "model group not found: mg9");
  // Ids compare with case: mg1 is held, MG1 is not.
  auto deleted = repo.Delete(ctx, "MG1");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), "model group not found: MG1");
  EXPECT_EQ(repo.List(ctx)->size(), 3u);
}

TEST_F(ModelGroupRepositoryTest, ParallelCreatesGetDistinctIds) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // A failed ASSERT only leaves this lambda, so that thread stops early and the size check
      // after the joins fails too.
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(repo.Create(ctx, group("", "g")));
    });
  for (auto& th : threads) th.join();
  auto list = *repo.List(ctx);
  // The 3 built-in groups plus 8 threads times 25 creates.
  ASSERT_EQ(list.size(), 203u);
  auto idList = idsOf(list);
  std::set<std::string> ids(idList.begin(), idList.end());
  EXPECT_EQ(ids.size(), 203u);
}

}  // namespace
