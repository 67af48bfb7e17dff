// The block-type store of the development store: sort-order defaults, upserts by code, stored
// order, identifiers and not-found texts.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "internal/repository/mock/block_type_repository.h"
#include "mock/temp_dir.h"

namespace {

using domain::BlockType;
using testutil::readFile;
using testutil::writeFile;

// The defaults matter to the tests: a sort order of 0 is the value that Create and an adding
// upsert replace with the code.
BlockType blockType(std::string id, std::int64_t code, std::string name = "",
                    std::int64_t sortOrder = 0, bool enabled = false) {
  return BlockType{.ID = std::move(id),
                   .Code = code,
                   .Name = std::move(name),
                   .EnUS = "",
                   .Enabled = enabled,
                   .SortOrder = sortOrder};
}

class BlockTypeStoreTest : public ::testing::Test {
 protected:
  // Keeps the order in which the store lists its records, so the tests can check that order and
  // not just membership.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    auto list = repo().List(ctx);
    for (const auto& t : *list) out.push_back(t.ID);
    return out;
  }
  // The store is built on first use, so a test can put a data file in place beforehand. Later
  // calls return the same store, with its records and counter.
  mock::BlockTypeRepository& repo() {
    if (!repo_) repo_ = std::make_unique<mock::BlockTypeRepository>(dir.path());
    return *repo_;
  }

  testutil::TempDir dir;
  testutil::WorkingDir cd{dir.path()};  // away from the seeds of the source tree
  platform::Context ctx;
  std::unique_ptr<mock::BlockTypeRepository> repo_;
};

TEST_F(BlockTypeStoreTest, CreateNumbersAndFillsTheSortOrder) {
  // A sort order of 0 counts as not given and takes the code, so 7 gives 7 and -2 gives -2, while
  // an explicit 1 stays beside code 3. The given id "mine" uses up number 3, hence bt-4 after it.
  struct Case {
    BlockType in;
    std::string wantId;
    std::int64_t wantSort;
  } cases[] = {
      {blockType("", 7), "bt-1", 7},
      {blockType("", 3, "", 1), "bt-2", 1},
      {blockType("mine", 0), "mine", 0},
      {blockType("", -2), "bt-4", -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantId);
    auto stored = repo().Create(ctx, c.in);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ID, c.wantId);
    EXPECT_EQ(stored->SortOrder, c.wantSort);
  }
  // Stored order, not sorted.
  EXPECT_EQ(ids(), (std::vector<std::string>{"bt-1", "bt-2", "mine", "bt-4"}));
}

TEST_F(BlockTypeStoreTest, UpsertByCodeReplacesTheFirstHolderOfTheCode) {
  // Has to be written before the first repo() call, which opens the store. Two records share code
  // 1, so that the test can tell which of them an upsert picks.
  writeFile(dir / "block-types.json",
            R"([{"id":"a","code":1,"name":"甲","enUs":"","enabled":true,"sortOrder":5},)"
            R"({"id":"b","code":2,"name":"乙","enUs":"","enabled":true,"sortOrder":2},)"
            R"({"id":"c","code":1,"name":"丙","enUs":"","enabled":true,"sortOrder":9}])");
  auto replaced = repo().UpsertByCode(ctx, blockType("other", 1, "新"));
  ASSERT_TRUE(replaced);
  // The stored id stays; everything else is as given, a sort order of 0 included.
  EXPECT_EQ(*replaced, blockType("a", 1, "新"));
  // No record has code 4, so this one is added. Three records were loaded, which makes the new id
  // bt-4, and the sort order of 0 is filled with the code, 4.
  auto added = repo().UpsertByCode(ctx, blockType("", 4, "丁", 0, true));
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, blockType("bt-4", 4, "丁", 4, true));
  auto list = *repo().List(ctx);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], *replaced);
  // The second holder of code 1 is left alone: an upsert changes one record and does not merge
  // duplicates.
  EXPECT_EQ(list[2].Name, "丙");
  // The replaced record keeps its place at the front of the file, and the added one goes to the
  // end.
  EXPECT_EQ(readFile(dir / "block-types.json"),
            R"([{"id":"a","code":1,"name":"新","enUs":"","enabled":false,"sortOrder":0},)"
            R"({"id":"b","code":2,"name":"乙","enUs":"","enabled":true,"sortOrder":2},)"
            R"({"id":"c","code":1,"name":"丙","enUs":"","enabled":true,"sortOrder":9},)"
            R"({"id":"bt-4","code":4,"name":"丁","enUs":"","enabled":true,"sortOrder":4}])");
}

TEST_F(BlockTypeStoreTest, UpdateAndDeleteByIdOnly) {
  ASSERT_TRUE(repo().Create(ctx, blockType("", 7, "七")));
  // Only the id selects the record; the code changes from 7 to 8, and the name is cleared because
  // none is given.
  auto updated = repo().Update(ctx, blockType("bt-1", 8));
  ASSERT_TRUE(updated);
  // Update stores what it is given: no sort-order default.
  EXPECT_EQ(repo().List(ctx)->at(0), blockType("bt-1", 8));

  platform::Context cancelled;
  cancelled.cancel();
  auto errorOf = [](const auto& r) { return r ? std::string() : r.error().message(); };
  // The calls run while this table is built, with bt-1 still stored. "BT-1" is not found because
  // ids are compared with regard to case.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {errorOf(repo().Update(ctx, blockType("bt-9", 8))), "block_type: not found: bt-9"},
      {errorOf(repo().Delete(ctx, "BT-1")), "block_type: not found: BT-1"},
      {errorOf(repo().List(cancelled)), "block_type.list: context canceled"},
      {errorOf(repo().Create(cancelled, {})), "block_type.create: context canceled"},
      {errorOf(repo().Update(cancelled, {})), "block_type.update: context canceled"},
      {errorOf(repo().Delete(cancelled, "bt-1")), "block_type.delete: context canceled"},
      {errorOf(repo().UpsertByCode(cancelled, {})), "block_type.upsert: context canceled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Succeeds only if the cancelled delete above left the record in place.
  ASSERT_TRUE(repo().Delete(ctx, "bt-1"));
  EXPECT_TRUE(ids().empty());
}

// Eight threads make 160 upserts on 20 codes. Looking up a code and adding its record has to be
// one step under the store's lock; otherwise two threads could both miss a code and each add it.
TEST_F(BlockTypeStoreTest, ParallelImportsOfTheSameCodesKeepOneRecordPerCode) {
  constexpr int kThreads = 8, kCodes = 20;
  auto& store = repo();  // built before the threads share it
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop changes it while the threads run. The
  // store and context are shared by reference and outlive the threads, which are joined below.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The name records which thread wrote last. That depends on scheduling, so the checks leave
      // the actual name open.
      for (int code = 1; code <= kCodes; ++code)
        ASSERT_TRUE(store.UpsertByCode(ctx, blockType("", code, std::to_string(t))));
    });
  for (auto& th : threads) th.join();
  auto list = *store.List(ctx);
  std::set<std::int64_t> codes;
  // Ids are collected apart from codes to show that parallel additions were not given the same
  // number.
  std::set<std::string> held;
  for (const auto& t : list) {
    codes.insert(t.Code);
    held.insert(t.ID);
  }
  EXPECT_EQ(list.size(), std::size_t{kCodes});
  EXPECT_EQ(codes.size(), std::size_t{kCodes});
  EXPECT_EQ(held.size(), std::size_t{kCodes});
  // What is in memory is what the file holds.
  std::vector<BlockType> onDisk;
  // Comparing whole lists, order included, would reveal a file left behind by an older write that
  // finished after a newer one.
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "block-types.json"), onDisk));
  EXPECT_EQ(onDisk, list);
}

}  // namespace
