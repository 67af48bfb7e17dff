/*
 * Exercises the store of device models that keeps its records in models.json under a given
 * directory. The store reads that file at its first operation and writes changes back, so a test
 * that needs prepared records writes the file before its first call. Results are then checked
 * through the same store, through the file, or through a second store opened on the same
 * directory. The fixture supplies a temporary directory and makes it the working directory. The
 * last test sets the indexed condition model lookup against the one made by listing.
 */
#include "internal/repository/mock/model_repository.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "internal/platform/clock.h"
#include "mock/temp_dir.h"

namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// Builds a model without id, version or time, which leaves those for Create to fill. The name list
// has two entries, of which only the first is set.
domain::DeviceModel named(std::string name, std::string type = "host") {
  domain::DeviceModel m;
  m.ModelName = std::vector<std::string>{std::move(name), ""};
  m.ModelType = std::move(type);
  m.Status = "active";
  return m;
}

// A found model as its JSON text, "none" for none.
std::string modelText(const std::optional<domain::DeviceModel>& m) {
  if (!m) return "none";
  auto text = platform::json::toText(domain::toJson(*m));
  return text.value_or("unwritable");
}

// Sets only the paging fields, so the filter matches all models until a test adds a type or
// keyword.
domain::ModelFilter page(std::int64_t p, std::int64_t size) {
  domain::ModelFilter f;
  f.Page = p;
  f.PageSize = size;
  return f;
}

class ModelRepositoryTest : public ::testing::Test {
 protected:
  std::string file() const { return dir / "models.json"; }
  // Run away from the source tree so that no seed catalogue is found.
  TempDir dir;
  // Must stay declared after dir: members are destroyed in reverse order, so the old working
  // directory is restored before the temporary one is removed.
  testutil::WorkingDir cd{dir.path()};
  platform::Context ctx;
};

TEST_F(ModelRepositoryTest, CreateFillsIdVersionAndTime) {
  mock::ModelRepository repo(dir.path());
  auto first = repo.Create(ctx, named("开关面板"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ModelID, "m1");
  EXPECT_EQ(first->Version, 1);
  auto stamp = platform::parseRFC3339(first->UpdatedAt);
  ASSERT_TRUE(stamp) << first->UpdatedAt;
  EXPECT_EQ(stamp->nanos, 0);  // whole seconds
  // Leaves some slack, since the stamp drops its fraction of a second and the clock moves on
  // between the two readings.
  EXPECT_LE(std::abs(stamp->unixSeconds - platform::Time::now().unixSeconds), 5);
  EXPECT_EQ(repo.Create(ctx, named("温控器"))->ModelID, "m2");

  // Create fills only what the caller left out: an id, version and time that are already set are
  // stored unchanged.
  auto given = named("x");
  given.ModelID = "x";
  given.Version = 5;
  given.UpdatedAt = "2020-01-01T00:00:00Z";
  auto kept = repo.Create(ctx, given);
  EXPECT_EQ(kept->ModelID, "x");
  EXPECT_EQ(kept->Version, 5);
  EXPECT_EQ(kept->UpdatedAt, "2020-01-01T00:00:00Z");
}

TEST_F(ModelRepositoryTest, NewIdsNeverRepeatHeldOnes) {
  writeFile(file(), R"([{"modelId":"m2"},{"modelId":"m3"}])");
  mock::ModelRepository repo(dir.path());
  // Two held: count + 1 is m3, which is taken.
  EXPECT_EQ(repo.Create(ctx, named("a"))->ModelID, "m4");
  ASSERT_TRUE(repo.Delete(ctx, "m2"));
  // m3 and m4 held: m3 and m4 are taken.
  EXPECT_EQ(repo.Create(ctx, named("b"))->ModelID, "m5");
  auto all = repo.List(ctx, page(1, 100));
  std::set<std::string> ids;
  for (const auto& m : all->Items) ids.insert(m.ModelID);
  EXPECT_EQ(ids, (std::set<std::string>{"m3", "m4", "m5"}));
}

TEST_F(ModelRepositoryTest, UpdateRaisesTheStoredVersion) {
  writeFile(file(), R"([{"modelId":"m1","version":2,"status":"active","updatedAt":"old"}])");
  mock::ModelRepository repo(dir.path());
  auto change = named("新名字", "peripheral");
  change.ModelID = "m1";
  // The version sent by the caller does not count. The stored 2 is raised by one, giving 3 and not
  // 41, and the caller's time is replaced as well.
  change.Version = 40;
  change.UpdatedAt = "client time";
  auto stored = repo.Update(ctx, change);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Version, 3);
  EXPECT_NE(stored->UpdatedAt, "client time");
  EXPECT_TRUE(platform::parseRFC3339(stored->UpdatedAt));
  auto got = repo.GetByID(ctx, "m1");
  EXPECT_EQ(got->ModelType, "peripheral");
  EXPECT_EQ(got->Version, 3);
}

TEST_F(ModelRepositoryTest, VersionAtTheTopOfItsRangeStaysThere) {
  // The stored version is the largest 64-bit signed value. Adding one would overflow, which is
  // undefined for signed integers, so an update has to leave it where it is.
  writeFile(file(), R"([{"modelId":"m1","version":9223372036854775807}])");
  mock::ModelRepository repo(dir.path());
  auto change = named("n");
  change.ModelID = "m1";
  EXPECT_EQ(repo.Update(ctx, change)->Version, std::numeric_limits<std::int64_t>::max());
}

TEST_F(ModelRepositoryTest, SetStatusChangesOnlyTheStatus) {
  writeFile(file(), R"([{"modelId":"m1","version":2,"status":"active","updatedAt":"t0"}])");
  mock::ModelRepository repo(dir.path());
  // Unlike Update, this leaves the version at 2 and the time at t0, where an update would give 3
  // and a new stamp.
  ASSERT_TRUE(repo.SetStatus(ctx, "m1", "disabled"));
  auto m = repo.GetByID(ctx, "m1");
  EXPECT_EQ(m->Status, "disabled");
  EXPECT_EQ(m->Version, 2);
  EXPECT_EQ(m->UpdatedAt, "t0");
}

TEST_F(ModelRepositoryTest, UnknownIdsAreNotFound) {
  mock::ModelRepository repo(dir.path());
  auto missing = named("x");
  missing.ModelID = "m9";
  // All four operations must give the same text, with the id at the end, so a caller sees one form
  // of the error whichever call failed.
  auto texts = {
      repo.GetByID(ctx, "m9").error().message(),
      repo.Update(ctx, missing).error().message(),
      repo.SetStatus(ctx, "m9", "x").error().message(),
      repo.Delete(ctx, "m9").error().message(),
  };
  for (const auto& t : texts) EXPECT_EQ(t, "model: not found: m9");
  EXPECT_TRUE(repo.GetByID(ctx, "m9").error().is(mock::ErrModelNotFound));
  // A change that finds no record must not create the data file.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ModelRepositoryTest, IdsCompareExactly) {
  // The second id holds a literal percent sequence. The store must not decode it, so a/b does not
  // find it, and case counts as well: M1 finds nothing.
  writeFile(file(), R"([{"modelId":"型号-1"},{"modelId":"a%2Fb"}])");
  mock::ModelRepository repo(dir.path());
  EXPECT_TRUE(repo.GetByID(ctx, "型号-1"));
  EXPECT_TRUE(repo.GetByID(ctx, "a%2Fb"));
  EXPECT_FALSE(repo.GetByID(ctx, "a/b"));
  EXPECT_FALSE(repo.GetByID(ctx, "M1"));
}

TEST_F(ModelRepositoryTest, ListKeepsCreationOrderAndPages) {
  mock::ModelRepository repo(dir.path());
  for (int i = 1; i <= 45; ++i)
    ASSERT_TRUE(
        repo.Create(ctx, named("Model " + std::to_string(i), i % 2 ? "host" : "condition")));
  // Pages count from 1, and a page starts after (page - 1) * size records: page 3 of size 20 skips
  // 40 and holds m41 to m45. A page or size of 0 falls back to page 1 and size 20. The two huge
  // cases guard the arithmetic, since multiplying or adding such values directly would overflow.
  // Total is the number of matches and does not depend on the page.
  struct Case {
    const char* name;
    domain::ModelFilter filter;
    std::vector<std::string> firstLast;  // first and last id of the page, empty for none
    std::size_t size;
    std::int64_t total;
  } cases[] = {
      {"page 3 of 45", page(3, 20), {"m41", "m45"}, 5, 45},
      {"page 4 is empty", page(4, 20), {}, 0, 45},
      {"page 0 is the first", page(0, 20), {"m1", "m20"}, 20, 45},
      {"size 0 is 20", page(1, 0), {"m1", "m20"}, 20, 45},
      {"huge page", page(std::numeric_limits<std::int64_t>::max(), 20), {}, 0, 45},
      {"huge size", page(1, std::numeric_limits<std::int64_t>::max()), {"m1", "m45"}, 45, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = repo.List(ctx, c.filter);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Total, c.total);
    ASSERT_EQ(got->Items.size(), c.size);
    if (!c.firstLast.empty()) {
      EXPECT_EQ(got->Items.front().ModelID, c.firstLast[0]);
      EXPECT_EQ(got->Items.back().ModelID, c.firstLast[1]);
    }
  }

  // The loop above made the even numbers condition models, which gives 22 of 45. Creation order
  // still holds although a descending order is asked for: m2 comes first and m44 last.
  auto conditions = page(1, 200);
  conditions.Type = "condition";
  conditions.OrderBy = "-modelId";
  auto got = repo.List(ctx, conditions);
  EXPECT_EQ(got->Total, 22);
  EXPECT_EQ(got->Items.front().ModelID, "m2");
  EXPECT_EQ(got->Items.back().ModelID, "m44");

  // The keyword is trimmed and compared without case. The matches in order are 1, 10, 11, 12, 13,
  // then 14 to 18, then 19, so page 2 of size 5 starts at m14.
  auto keyword = page(2, 5);
  keyword.Keyword = " MODEL 1";  // Model 1, 10..19
  got = repo.List(ctx, keyword);
  EXPECT_EQ(got->Total, 11);
  ASSERT_EQ(got->Items.size(), 5u);
  EXPECT_EQ(got->Items[0].ModelID, "m14");
}

TEST_F(ModelRepositoryTest, ListReturnsContent) {
  writeFile(file(),
            R"([{"modelId":"m1","modelType":"condition","contentJson":{"ConfigConcitons":{}}}])");
  mock::ModelRepository repo(dir.path());
  auto got = repo.List(ctx, page(1, 200));
  ASSERT_EQ(got->Items.size(), 1u);
  ASSERT_TRUE(got->Items[0].ContentJSON);
  EXPECT_TRUE(got->Items[0].ContentJSON->contains("ConfigConcitons"));
}

TEST_F(ModelRepositoryTest, ReadsTheFileOnFirstUseOnly) {
  mock::ModelRepository repo(dir.path());
  // Written after construction but before the first operation: still seen.
  writeFile(file(), R"([{"modelId":"m1"}])");
  EXPECT_TRUE(repo.GetByID(ctx, "m1"));
  // The file has already been read by now, so the store goes on answering from memory and the
  // added m2 stays unseen.
  writeFile(file(), R"([{"modelId":"m1"},{"modelId":"m2"}])");
  EXPECT_EQ(repo.List(ctx, page(1, 20))->Total, 1);
}

TEST_F(ModelRepositoryTest, ChangesSurviveARestart) {
  {
    mock::ModelRepository repo(dir.path());
    ASSERT_TRUE(repo.Create(ctx, named("保留")));
    ASSERT_TRUE(repo.Create(ctx, named("删除")));
    ASSERT_TRUE(repo.Delete(ctx, "m2"));
  }
  // The first store is gone by the end of the block above, so this one can know the surviving
  // model only from the file.
  mock::ModelRepository restarted(dir.path());
  auto got = restarted.List(ctx, page(1, 20));
  ASSERT_EQ(got->Items.size(), 1u);
  EXPECT_EQ((*got->Items[0].ModelName)[0], "保留");
  EXPECT_EQ(readFile(file()).front(), '[');
}

TEST_F(ModelRepositoryTest, CancelledRequestsNameTheOperation) {
  mock::ModelRepository repo(dir.path());
  // The store is empty, so m1 does not exist either. The expected text shows that cancellation is
  // reported ahead of a missing record.
  platform::Context cancelled;
  cancelled.cancel();
  auto m = named("x");
  // Keep this list in the same order as the wanted operation names below, because the two are
  // compared by index.
  std::string texts[] = {
      repo.List(cancelled, page(1, 20)).error().message(),
      repo.GetByID(cancelled, "m1").error().message(),
      repo.Create(cancelled, m).error().message(),
      repo.Update(cancelled, m).error().message(),
      repo.SetStatus(cancelled, "m1", "x").error().message(),
      repo.Delete(cancelled, "m1").error().message(),
  };
  const char* want[] = {"model.list",   "model.get",        "model.create",
                        "model.update", "model.set-status", "model.delete"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(texts[i], std::string(want[i]) + ": context canceled");
  // The cancelled Create must not have written anything.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ModelRepositoryTest, ParallelCreatesAndUpdatesLoseNothing) {
  mock::ModelRepository repo(dir.path());
  constexpr int kThreads = 8, kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto created = repo.Create(ctx, named("t" + std::to_string(t)));
        ASSERT_TRUE(created);
        // Each thread updates only the model it has just created, so no two threads compete for a
        // record. The version must therefore end at exactly 2: 1 from Create and one more from
        // Update.
        auto change = *created;
        change.Status = "updated";
        ASSERT_TRUE(repo.Update(ctx, change));
        ASSERT_TRUE(repo.List(ctx, page(1, 5)));
      }
    });
  for (auto& th : threads) th.join();

  auto all = repo.List(ctx, page(1, 1000));
  // 8 threads times 20 models is 160. A lost append would lower the total, and a repeated id would
  // shrink the set below.
  ASSERT_EQ(all->Total, kThreads * kEach);
  std::set<std::string> ids;
  for (const auto& m : all->Items) {
    ids.insert(m.ModelID);
    EXPECT_EQ(m.Status, "updated");
    EXPECT_EQ(m.Version, 2);
  }
  EXPECT_EQ(ids.size(), std::size_t{kThreads * kEach});

  // A second store on the same directory reads what the last write left. It must match the first
  // store in order as well as content, so an older state written over a newer one would show here.
  mock::ModelRepository reread(dir.path());
  auto onDisk = reread.List(ctx, page(1, 1000));
  ASSERT_EQ(onDisk->Total, all->Total);
  for (std::size_t i = 0; i < onDisk->Items.size(); ++i) {
    EXPECT_EQ(onDisk->Items[i].ModelID, all->Items[i].ModelID);
    EXPECT_EQ(onDisk->Items[i].Status, "updated");
  }
}

}  // namespace

// The condition model of a compile, looked up in the store's index, against the same question
// answered by listing the first page of condition models, after each kind of change.
TEST_F(ModelRepositoryTest, ConditionModelLookupAgreesWithTheListingAfterEveryChange) {
  mock::ModelRepository repo(dir.path());
  // Asks both ways and returns the id found, or "none". Comparing the JSON texts covers the
  // written fields and not just the id, so an index entry left stale by a change is caught even
  // when it names the right model.
  auto find = [&](const std::string& name) {
    auto indexed = repo.FindConditionModel(ctx, name);
    // The qualified name bypasses the mock's override and runs the base class version, which works
    // by listing.
    auto listed = repo.repository::ModelRepository::FindConditionModel(ctx, name);
    EXPECT_TRUE(indexed && listed);
    if (!indexed || !listed) return std::string("error");
    EXPECT_EQ(modelText(*indexed), modelText(*listed)) << name;
    return *indexed ? (*indexed)->ModelID : std::string("none");
  };
  // Takes fixed ids so that the expectations can name the models, which Create keeps when given.
  auto condition = [](std::string name, std::string id) {
    auto m = named(std::move(name), "condition");
    m.ModelID = std::move(id);
    return m;
  };

  ASSERT_TRUE(repo.Create(ctx, named("甲", "host")));
  EXPECT_EQ(find("甲"), "none");  // only condition models count
  ASSERT_TRUE(repo.Create(ctx, condition("甲", "c1")));
  ASSERT_TRUE(repo.Create(ctx, condition("甲", "c2")));
  EXPECT_EQ(find("甲"), "c1");  // the first of a name
  EXPECT_EQ(find("甲 "), "none");

  // Renames c1. The index must drop it from the old name, where c2 now becomes the first, and
  // enter it under the new one.
  ASSERT_TRUE(repo.Update(ctx, condition("乙", "c1")));
  EXPECT_EQ(find("甲"), "c2");
  EXPECT_EQ(find("乙"), "c1");
  ASSERT_TRUE(repo.Delete(ctx, "c1"));
  EXPECT_EQ(find("乙"), "none");
  EXPECT_EQ(find("甲"), "c2");

  // A model past the first 200 condition models is not the compile's, until one before it goes.
  for (int i = 0; i < 198; ++i)
    ASSERT_TRUE(repo.Create(ctx, condition("填充" + std::to_string(i), "f" + std::to_string(i))));
  // With c1 deleted, the condition models are c2, then f0 to f197, then c3: 1 + 198 + 1 = 200. The
  // host model created first does not count towards the limit, and c4 falls just outside it as the
  // 201st.
  ASSERT_TRUE(repo.Create(ctx, condition("丙", "c3")));
  ASSERT_TRUE(repo.Create(ctx, condition("丁", "c4")));
  EXPECT_EQ(find("丙"), "c3");  // the 200th
  EXPECT_EQ(find("丁"), "none");
  // Removing one earlier model moves c4 up to place 200, so the lookup has to follow changes to
  // other names as well.
  ASSERT_TRUE(repo.Delete(ctx, "f0"));
  EXPECT_EQ(find("丁"), "c4");
  // Status plays no part in the lookup, but the model returned must carry the new one, which the
  // text comparison in find checks.
  ASSERT_TRUE(repo.SetStatus(ctx, "c4", "archived"));
  EXPECT_EQ(find("丁"), "c4");
}
