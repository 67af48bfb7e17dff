// The memory-only system log of the development store: identifiers, time stamps, filters and
// paging.

#include <gtest/gtest.h>

#include <thread>

#include "internal/repository/mock/system_log_repository.h"

namespace {

using domain::SystemLogEntry;
using domain::SystemLogQuery;

// An empty string leaves that filter out, so a query can test one field at a time. Paging stays at
// its defaults.
SystemLogQuery query(std::string level, std::string module, std::string group,
                     std::string keyword) {
  SystemLogQuery q;
  q.Level = std::move(level);
  q.Module = std::move(module);
  q.Group = std::move(group);
  q.Keyword = std::move(keyword);
  return q;
}

SystemLogQuery pageQuery(std::int64_t page, std::int64_t size) {
  SystemLogQuery q;
  q.Page = page;
  q.PageSize = size;
  return q;
}

class SystemLogStoreTest : public ::testing::Test {
 protected:
  // Adds an entry without a time or id, leaving both to the store. The tests rely on the order of
  // these calls, since the first entry becomes log-1, the next log-2, and so on.
  void add(std::string level, std::string group, std::string message, std::string operation = "") {
    SystemLogEntry e;
    e.Level = std::move(level);
    e.Module = "config";
    e.Group = std::move(group);
    e.Message = std::move(message);
    e.Operation = std::move(operation);
    ASSERT_TRUE(repo.Create(ctx, e));
  }
  // Returns the ids on the page in listed order. The total, when asked for, counts all matches and
  // not just those on the page.
  std::vector<std::string> ids(const SystemLogQuery& q, std::int64_t* total = nullptr) {
    auto page = repo.List(ctx, q);
    EXPECT_TRUE(page);
    if (total != nullptr) *total = page->Total;
    std::vector<std::string> out;
    for (const auto& e : page->Items) out.push_back(e.ID);
    return out;
  }

  mock::SystemLogRepository repo;
  platform::Context ctx;
};

TEST_F(SystemLogStoreTest, CreateAssignsTheIdAndStampsTheTime) {
  SystemLogEntry e;
  e.ID = "mine";
  // Taken before Create, so a stamp made by the store cannot be earlier.
  const auto before = platform::Time::now();
  ASSERT_TRUE(repo.Create(ctx, e));
  // Create completes the caller's own entry in place: the id "mine" has been overwritten.
  EXPECT_EQ(e.ID, "log-1");
  EXPECT_GE(e.LogTime, before);
  SystemLogEntry dated;
  // A time that is already set is kept; only a missing one is stamped.
  dated.LogTime = *platform::parseRFC3339("2024-01-02T03:04:05Z");
  ASSERT_TRUE(repo.Create(ctx, dated));
  EXPECT_EQ(dated.ID, "log-2");
  EXPECT_EQ(platform::formatRFC3339(dated.LogTime), "2024-01-02T03:04:05Z");
  // What is listed is what was completed.
  auto page = repo.List(ctx, {});
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_EQ(page->Items[1], dated);
}

// Scans hand out the entries with the text written as they were added, which is the text of
// the completed entry; listed copies go without it. An entry given a text of its own does not
// keep it.
TEST_F(SystemLogStoreTest, ScannedEntriesCarryTheirTextWrittenAtAppend) {
  SystemLogEntry e;
  // A quote, angle brackets and U+2028 are characters that JSON writers may treat differently, so
  // the stored text and the one written below agree only if both escape them alike. The details
  // add nesting, a null and keys out of alphabetical order.
  e.Message = "灯\"<on>\u2028";
  e.Details = domain::bj::object{{"z", 1.5}, {"a", domain::bj::array{"x", nullptr}}};
  e.JSONText.Text = std::make_shared<const std::string>("{}");
  ASSERT_TRUE(repo.Create(ctx, e));
  auto scan = repo.ScanPage(ctx, {});
  ASSERT_TRUE(scan);
  SystemLogEntry scratch;
  std::size_t cursor = 0;
  const SystemLogEntry* kept = scan->Items->next(cursor, scratch);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->JSONText);
  // Cleared so that the expected text is written from the entry's fields and not taken from a text
  // it already carries.
  e.JSONText = {};
  std::string want;
  ASSERT_TRUE(appendJson(want, e));
  EXPECT_EQ(*kept->JSONText.Text, want);
  EXPECT_FALSE(repo.List(ctx, {})->Items[0].JSONText);
}

TEST_F(SystemLogStoreTest, FiltersKeepTheOrderOfArrival) {
  add("info", "publish", "发布成功");         // log-1
  add("warn", "publish", "Publish slow");     // log-2
  add("warn", "compile", "编译警告");         // log-3
  add("warn", "publish", "锁定", "publish");  // log-4: the operation alone names it
  // Level, module and group must match exactly, so "Warn" finds nothing. The keyword is trimmed
  // and ignores case, and set filters are combined: warn with publish leaves out log-1 by level
  // and log-3 by group.
  struct Case {
    SystemLogQuery q;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"log-1", "log-2", "log-3", "log-4"}},
      {query("warn", "", "publish", ""), {"log-2", "log-4"}},
      {query("", "other", "", ""), {}},
      {query("", "", "", "PUBLISH"), {"log-2"}},  // the message alone is searched
      {query("", "", "", "  发布 "), {"log-1"}},
      {query("Warn", "", "", ""), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q.Level + "|" + c.q.Group + "|" + c.q.Keyword);
    std::int64_t total = -1;
    EXPECT_EQ(ids(c.q, &total), c.want);
    // No case fills a page, so here the total must equal the number of ids returned.
    EXPECT_EQ(total, static_cast<std::int64_t>(c.want.size()));
  }
}

TEST_F(SystemLogStoreTest, Paging) {
  for (int i = 0; i < 45; ++i) add("info", "g", "m");
  // Of 45 entries, page 3 of size 20 skips 40 and holds the last 5, and page 2 of size 44 holds
  // just the 45th. Page 0 or below means the first page, and size 0 means 20. With both values at
  // the top of their range, the start of the page cannot be computed by plain multiplication, yet
  // the answer must be an empty page.
  struct Case {
    std::int64_t page, size;
    std::size_t count;
    std::string first;
  } cases[] = {
      {0, 0, 20, "log-1"},   {1, 20, 20, "log-1"}, {3, 20, 5, "log-41"},          {4, 20, 0, ""},
      {-5, 10, 10, "log-1"}, {2, 44, 1, "log-45"}, {INT64_MAX, INT64_MAX, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.size));
    std::int64_t total = 0;
    auto got = ids(pageQuery(c.page, c.size), &total);
    // Holds for pages past the end too: the total does not drop to 0 with the page.
    EXPECT_EQ(total, 45);
    ASSERT_EQ(got.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(got[0], c.first);
    }
  }
}

TEST_F(SystemLogStoreTest, ParallelAppendsLoseNothing) {
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        SystemLogEntry e;
        ASSERT_TRUE(repo.Create(ctx, e));
      }
    });
  for (auto& th : threads) th.join();
  std::int64_t total = 0;
  // Asks for all 400 entries as one page, so back() is the last entry of the whole log.
  auto got = ids(pageQuery(1, kThreads * kEach), &total);
  EXPECT_EQ(total, kThreads * kEach);
  // The last entry must also have the highest number. This holds only if an entry gets its id and
  // its place in one step; otherwise a thread could take 400 and be overtaken by 399 before
  // appending.
  EXPECT_EQ(got.back(), "log-" + std::to_string(kThreads * kEach));
}

}  // namespace
