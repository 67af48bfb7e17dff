/*
 * Exercises a generic list repository through a small record type, and a text search index at the
 * end. Records are loaded from a JSON file, served from memory, and written back as a whole list
 * when a change is accepted. The tests follow that path by comparing three things: the returned
 * result, a later List, and the bytes on disk. They also cover identifier numbering, refused and
 * failed changes, cancelled contexts, and several threads sharing one repository.
 */
#include "internal/repository/mock/list_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include "mock/temp_dir.h"

namespace notes {

// A small catalogue record for exercising the shared list-repository shape.
struct Note {
  std::string ID;
  std::string Text;
};

// The tests compare whole files as text, so the order of these keys is part of what they expect:
// id first, then text.
platform::json::bj::value toJson(const Note& n) {
  return platform::json::ObjectBuilder().add("id", n.ID).add("text", n.Text);
}
// A missing text is accepted, as the seeds with only an id rely on, while an id of another JSON
// type makes decoding fail.
platform::Status decodeJson(const platform::json::bj::value& v, Note& n) {
  return platform::json::Fields().add("id", n.ID).add("text", n.Text).decode(v);
}

PLATFORM_NAMED_ERROR(ErrNoteNotFound, "note: not found");

// A generated id is the prefix followed by the counter, such as note-3. The scope begins the
// operation names in context errors, such as note.create, and the pointer to ID tells the generic
// code which member identifies a record.
const mock::ListDescription<Note> kNotes{
    .fileName = "notes.json",
    .scope = "note",
    .idPrefix = "note-",
    .notFound = &ErrNoteNotFound,
    .id = &Note::ID,
};

}  // namespace notes

namespace {

using notes::Note;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;
using Notes = mock::ListRepository<Note>;

std::vector<std::string> idsOf(const std::vector<Note>& list) {
  std::vector<std::string> ids;
  for (const auto& n : list) ids.push_back(n.ID);
  return ids;
}

class ListRepositoryTest : public ::testing::Test {
 protected:
  std::string file() const { return dir / "notes.json"; }
  TempDir dir;
  platform::Context ctx;
};

// The counter starts at the number of records loaded, not at a number found in their ids: two
// records make the next one note-3.
TEST_F(ListRepositoryTest, StartsFromTheFileAndNumbersOnFromItsSize) {
  writeFile(file(), R"([{"id":"a","text":"x"},{"id":"b","text":"y"}])");
  Notes repo(dir.path(), notes::kNotes);
  auto created = repo.Create(ctx, Note{.ID = "", .Text = "z"});
  ASSERT_TRUE(created);
  EXPECT_EQ(created->ID, "note-3");
  EXPECT_EQ(idsOf(*repo.List(ctx)), (std::vector<std::string>{"a", "b", "note-3"}));
}

TEST_F(ListRepositoryTest, AfterLoadChangesMemoryUntilTheNextWrite) {
  const std::string seed = R"([{"id":"a","text":""},{"id":"b","text":"kept"}])";
  writeFile(file(), seed);
  auto desc = notes::kNotes;
  // The hook edits the loaded records in memory only, which is why the file still equals the seed
  // after the first List.
  desc.afterLoad = [](Note& n) {
    if (n.Text.empty()) n.Text = "default";
  };
  Notes repo(dir.path(), desc);
  EXPECT_EQ(repo.List(ctx)->at(0).Text, "default");
  EXPECT_EQ(readFile(file()), seed);
  // Two loaded records put the counter at 2, so raising it gives 3. No record is touched here, yet
  // the whole list is written, and the default text from the hook reaches the file with it.
  auto counted = repo.change(ctx, "note.touch", [](Notes::Batch& b) -> platform::Result<int> {
    b.raiseCounter();
    return static_cast<int>(b.counter());
  });
  EXPECT_EQ(*counted, 3);
  EXPECT_EQ(readFile(file()), R"([{"id":"a","text":"default"},{"id":"b","text":"kept"}])");
}

TEST_F(ListRepositoryTest, UnusableFilesGiveAnEmptyStore) {
  // The inputs run from no text at all through null and cut-off JSON to an object in place of the
  // array and an id of the wrong type. Each one must behave like an empty list, so numbering
  // begins at note-1.
  for (const char* text : {"", "null", "[]", "{broken", R"({"id":"a"})", R"([{"id":5}])"}) {
    SCOPED_TRACE(text);
    TempDir d;
    writeFile(d / "notes.json", text);
    Notes repo(d.path(), notes::kNotes);
    EXPECT_TRUE(repo.List(ctx)->empty());
    EXPECT_EQ(repo.Create(ctx, Note{})->ID, "note-1");
    EXPECT_EQ(readFile(d / "notes.json"), R"([{"id":"note-1","text":""}])");
  }
}

TEST_F(ListRepositoryTest, GeneratedIdsSkipHeldOnes) {
  // A seed with gaps: two records, one of which already has the next number.
  writeFile(file(), R"([{"id":"note-3"},{"id":"note-4"}])");
  // Two records put the counter at 2. The numbers 3 and 4 are both held, so the first free one is
  // 5.
  Notes repo(dir.path(), notes::kNotes);
  EXPECT_EQ(repo.Create(ctx, Note{})->ID, "note-5");
  // A given id still raises the counter.
  EXPECT_EQ(repo.Create(ctx, Note{.ID = "mine", .Text = ""})->ID, "mine");
  // The record named mine used up number 6 although its id does not show it.
  EXPECT_EQ(repo.Create(ctx, Note{})->ID, "note-7");
  // After a deletion, no id still held is handed out again.
  ASSERT_TRUE(repo.Delete(ctx, "note-5"));
  // Deleting does not lower the counter: it stands at 7, so the freed note-5 stays unused and 8
  // comes next.
  auto next = repo.Create(ctx, Note{});
  EXPECT_EQ(next->ID, "note-8");
  auto ids = idsOf(*repo.List(ctx));
  EXPECT_EQ(ids, (std::vector<std::string>{"note-3", "note-4", "mine", "note-7", "note-8"}));
}

TEST_F(ListRepositoryTest, UpdateAndDeleteActOnTheFirstMatch) {
  // The seed holds the id a twice; loading accepts that, and only the first of the two may be
  // changed or removed by a single call.
  writeFile(file(), R"([{"id":"a","text":"1"},{"id":"b","text":"2"},{"id":"a","text":"3"}])");
  Notes repo(dir.path(), notes::kNotes);
  auto updated = repo.Update(ctx, Note{.ID = "a", .Text = "new"});
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->Text, "new");
  auto list = *repo.List(ctx);
  EXPECT_EQ(list[0].Text, "new");
  EXPECT_EQ(list[2].Text, "3");

  ASSERT_TRUE(repo.Delete(ctx, "a"));
  list = *repo.List(ctx);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, "b");
  EXPECT_EQ(list[1].Text, "3");
  EXPECT_EQ(readFile(file()), R"([{"id":"b","text":"2"},{"id":"a","text":"3"}])");
}

TEST_F(ListRepositoryTest, UnknownIdsFailAndChangeNothing) {
  writeFile(file(), R"([{"id":"a","text":"1"}])");
  Notes repo(dir.path(), notes::kNotes);
  // Ids are matched exactly, so A does not find the record a.
  auto updated = repo.Update(ctx, Note{.ID = "A", .Text = "x"});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message(), "note: not found: A");
  EXPECT_TRUE(updated.error().is(notes::ErrNoteNotFound));
  auto deleted = repo.Delete(ctx, "zz");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), "note: not found: zz");
  // No change, so the seed stays the only copy: nothing was written.
  EXPECT_EQ(testutil::entries(dir.path()), std::vector<std::string>{"notes.json"});
  EXPECT_EQ(repo.List(ctx)->at(0).Text, "1");
}

TEST_F(ListRepositoryTest, CancelledContextFailsBeforeAnything) {
  Notes repo(dir.path(), notes::kNotes);
  platform::Context cancelled;
  cancelled.cancel();
  // The lambda is generic because the four operations return different result types; it reduces
  // each to an optional error so that one loop can check them all.
  auto errorOf = [](const auto& result) -> std::optional<platform::Error> {
    if (result) return std::nullopt;
    return result.error();
  };
  struct Case {
    const char* want;
    std::optional<platform::Error> err;
  } cases[] = {
      {"note.list: context canceled", errorOf(repo.List(cancelled))},
      {"note.create: context canceled", errorOf(repo.Create(cancelled, Note{}))},
      {"note.update: context canceled", errorOf(repo.Update(cancelled, Note{}))},
      {"note.delete: context canceled", errorOf(repo.Delete(cancelled, "x"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    ASSERT_TRUE(c.err);
    EXPECT_EQ(c.err->message(), c.want);
    EXPECT_TRUE(c.err->is(platform::ErrCanceled));
  }
  // The refused create must not have left a file behind.
  EXPECT_FALSE(std::filesystem::exists(file()));

  // A timeout of zero has already run out, and it must be reported as a passed deadline, not as a
  // cancellation.
  auto expired = ctx.withTimeout(std::chrono::nanoseconds(0));
  auto st = repo.Create(expired, Note{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "note.create: context deadline exceeded");
}

TEST_F(ListRepositoryTest, HandsOutCopies) {
  Notes repo(dir.path(), notes::kNotes);
  Note mine{.ID = "", .Text = "a"};
  auto stored = repo.Create(ctx, mine);
  // Create puts the generated id into the record it returns and leaves the caller's own record as
  // it was.
  EXPECT_TRUE(mine.ID.empty());
  stored->Text = "changed";
  auto list = *repo.List(ctx);
  list[0].Text = "changed too";
  EXPECT_EQ(repo.List(ctx)->at(0).Text, "a");
}

TEST_F(ListRepositoryTest, FirstChangeWritesIntoTheDataDirWhichTheNextStartReads) {
  // The file cache holds paths as resolved, relative ones included: this test's seed has a
  // name of its own so that no other test reads it from the cache.
  auto seeded = notes::kNotes;
  seeded.fileName = "seeded-notes.json";
  TempDir work;
  writeFile(work / "pkg/mocks/seeded-notes.json", R"([{"id":"seed","text":"s"}])");
  // The data directory and the seed path below are relative, so both resolve inside this temporary
  // directory.
  testutil::WorkingDir cd(work.path());
  {
    Notes repo("data", seeded);
    EXPECT_EQ(idsOf(*repo.List(ctx)), std::vector<std::string>{"seed"});
    // Loading and listing fall back to the seed without creating the data directory; the first
    // change creates it.
    EXPECT_FALSE(std::filesystem::exists("data"));
    ASSERT_TRUE(repo.Create(ctx, Note{.ID = "", .Text = "t"}));
    EXPECT_EQ(testutil::modeOf("data"), 0755u);
    EXPECT_EQ(testutil::modeOf("data/seeded-notes.json"), 0644u);
  }
  EXPECT_EQ(readFile("pkg/mocks/seeded-notes.json"), R"([{"id":"seed","text":"s"}])");
  // The data directory now has its own file, which takes precedence over the seed. Its single seed
  // record had set the counter to 1, hence note-2 for the record added.
  Notes restarted("data", seeded);
  EXPECT_EQ(idsOf(*restarted.List(ctx)), (std::vector<std::string>{"seed", "note-2"}));
}

TEST_F(ListRepositoryTest, FailedWriteRefusesTheChangeAndKeepsMemoryAndFile) {
  const std::string data = dir / "data";
  Notes repo(data, notes::kNotes);
  ASSERT_TRUE(repo.Create(ctx, Note{.ID = "", .Text = "a"}));
  ASSERT_TRUE(repo.Create(ctx, Note{.ID = "", .Text = "b"}));
  const std::string before = readFile(data + "/notes.json");
  {
    // While this object lives, writes into the data directory fail; the inner scope ends that
    // before the final create, which has to succeed.
    testutil::BlockedDir full(data);
    auto errorOf = [](const auto& result) -> std::optional<platform::Error> {
      if (result) return std::nullopt;
      return result.error();
    };
    struct Case {
      const char* what;
      std::optional<platform::Error> err;
    } cases[] = {
        {"create", errorOf(repo.Create(ctx, Note{.ID = "", .Text = "c"}))},
        {"update", errorOf(repo.Update(ctx, Note{.ID = "note-1", .Text = "x"}))},
        {"delete", errorOf(repo.Delete(ctx, "note-2"))},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_TRUE(c.err);
      EXPECT_NE(c.err->message().find("mock: write data file"), std::string::npos);
    }
    // Reads keep working on the state before the refused changes.
    auto list = *repo.List(ctx);
    EXPECT_EQ(idsOf(list), (std::vector<std::string>{"note-1", "note-2"}));
    EXPECT_EQ(list[0].Text, "a");
  }
  EXPECT_EQ(readFile(data + "/notes.json"), before);
  // The refused create took no number.
  EXPECT_EQ(repo.Create(ctx, Note{})->ID, "note-3");
  // Failed writes must leave no extra files next to the data file.
  EXPECT_EQ(testutil::entries(data), std::vector<std::string>{"notes.json"});
}

TEST_F(ListRepositoryTest, AUnitIsKeptWholeOrNotAtAll) {
  Notes repo(dir.path(), notes::kNotes);
  ASSERT_TRUE(repo.Create(ctx, Note{.ID = "", .Text = "first"}));
  auto threeNotes = [](bool failAtTheEnd) {
    // The flag is captured by value because the returned function runs after the outer call has
    // ended and its parameter is gone.
    return [failAtTheEnd](Notes::Batch& b) -> platform::Status {
      for (const char* text : {"x", "y", "z"})
        if (auto n = b.append(Note{.ID = "", .Text = text}); !n) return std::unexpected(n.error());
      // Replacing an existing record as well as appending shows that a discarded unit also takes
      // back edits to records it did not add.
      b.replace(0, Note{.ID = "note-1", .Text = "changed"});
      if (failAtTheEnd) return platform::fail("unit: stopped");
      return {};
    };
  };
  // A unit that fails part-way leaves nothing of itself.
  auto failed = repo.changeAll(ctx, "note.unit", threeNotes(true));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "unit: stopped");
  EXPECT_EQ(idsOf(*repo.List(ctx)), std::vector<std::string>{"note-1"});
  EXPECT_EQ(repo.List(ctx)->at(0).Text, "first");
  {
    testutil::BlockedDir full(dir.path());
    EXPECT_FALSE(repo.changeAll(ctx, "note.unit", threeNotes(false)));
  }
  EXPECT_EQ(idsOf(*repo.List(ctx)), std::vector<std::string>{"note-1"});
  EXPECT_EQ(readFile(file()), R"([{"id":"note-1","text":"first"}])");
  // A unit that succeeds is one state: its numbers continue where the store stood.
  ASSERT_TRUE(repo.changeAll(ctx, "note.unit", threeNotes(false)));
  EXPECT_EQ(readFile(file()), R"([{"id":"note-1","text":"changed"},{"id":"note-2","text":"x"},)"
                              R"({"id":"note-3","text":"y"},{"id":"note-4","text":"z"}])");
}

TEST_F(ListRepositoryTest, AChangeThatChangesNothingWritesNothing) {
  Notes repo(dir.path(), notes::kNotes);
  ASSERT_TRUE(repo.Create(ctx, Note{.ID = "", .Text = "a"}));
  // With the directory blocked a write would fail, so success here proves that none was attempted.
  testutil::BlockedDir full(dir.path());
  auto looked = repo.changeAll(ctx, "note.look", [](Notes::Batch& b) -> platform::Result<int> {
    return static_cast<int>(b.size());
  });
  ASSERT_TRUE(looked);
  EXPECT_EQ(*looked, 1);
}

TEST_F(ListRepositoryTest, CreateWithAHeldIdIsRefused) {
  writeFile(file(), R"([{"id":"a","text":"1"}])");
  Notes repo(dir.path(), notes::kNotes);
  auto again = repo.Create(ctx, Note{.ID = "a", .Text = "2"});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(mock::ErrIDHeld));
  EXPECT_EQ(again.error().message(), "note: identifier already held: a");
  EXPECT_EQ(repo.List(ctx)->size(), 1u);
  EXPECT_EQ(repo.List(ctx)->at(0).Text, "1");
  EXPECT_EQ(readFile(file()), R"([{"id":"a","text":"1"}])");
  // The refused create took no number either.
  EXPECT_EQ(repo.Create(ctx, Note{})->ID, "note-2");
}

TEST_F(ListRepositoryTest, ReadersSeeWholeCommittedStatesWhileWritersWrite) {
  Notes repo(dir.path(), notes::kNotes);
  constexpr int kWriters = 4, kEach = 40;
  std::atomic<bool> writing{true};
  // Only the reader thread touches this until it is joined, so it needs no lock.
  std::vector<std::vector<std::string>> seen;
  std::thread reader([&] {
    while (writing.load()) seen.push_back(idsOf(*repo.List(ctx)));
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t)
    writers.emplace_back([&] {
      // A failed ASSERT in a lambda returns from that lambda only, so it ends this writer and not
      // the whole test.
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(repo.Create(ctx, Note{}));
    });
  for (auto& w : writers) w.join();
  // Cleared only after the writers are joined, so the reader keeps listing for as long as they
  // run.
  writing = false;
  reader.join();

  // Records are only appended: every state a reader saw is a prefix of the final one, and
  // states never go back.
  const auto final = idsOf(*repo.List(ctx));
  ASSERT_EQ(final.size(), std::size_t{kWriters * kEach});
  std::size_t last = 0;
  for (const auto& ids : seen) {
    // The length must be checked first, because std::equal is given no end for the final list and
    // would read past it if a seen state were longer.
    ASSERT_LE(ids.size(), final.size());
    EXPECT_TRUE(std::equal(ids.begin(), ids.end(), final.begin()));
    EXPECT_GE(ids.size(), last);
    last = ids.size();
  }
}

TEST_F(ListRepositoryTest, UndecodableDataFileIsKeptAsideAtTheFirstChange) {
  writeFile(file(), "[{\"id\":\"a\"},");
  Notes repo(dir.path(), notes::kNotes);
  EXPECT_TRUE(repo.List(ctx)->empty());
  ASSERT_TRUE(repo.Create(ctx, Note{}));
  auto names = testutil::entries(dir.path());
  ASSERT_EQ(names.size(), 2u);
  // The unreadable bytes survive unchanged under a second name. Index 1 relies on that name coming
  // after notes.json in the listing.
  EXPECT_EQ(readFile(dir / names[1]), "[{\"id\":\"a\"},");
  EXPECT_EQ(readFile(file()), R"([{"id":"note-1","text":""}])");
}

TEST_F(ListRepositoryTest, ParallelWritersLoseNothing) {
  Notes repo(dir.path(), notes::kNotes);
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto n = repo.Create(ctx, Note{.ID = "", .Text = std::to_string(t)});
        ASSERT_TRUE(n);
        // Each thread updates the record it has just created while others append. A change built
        // on an outdated list would drop another thread's record or undo its text, and the checks
        // after the join would show it.
        ASSERT_TRUE(repo.Update(ctx, Note{.ID = n->ID, .Text = "done"}));
      }
    });
  for (auto& th : threads) th.join();

  auto list = *repo.List(ctx);
  ASSERT_EQ(list.size(), std::size_t{kThreads * kEach});
  std::set<std::string> ids;
  for (const auto& n : list) {
    ids.insert(n.ID);
    EXPECT_EQ(n.Text, "done");
  }
  // A set drops duplicates, so equal sizes mean that no id was given out twice among the 200
  // records.
  EXPECT_EQ(ids.size(), list.size());
  // A second repository on the same directory shows that the saved list has the same ids in the
  // same order as memory.
  Notes reread(dir.path(), notes::kNotes);
  auto onDisk = *reread.List(ctx);
  EXPECT_EQ(idsOf(onDisk), idsOf(list));
}

}  // namespace

TEST(SearchIndexTest, FindsEachTextOnceAndNoMatchAcrossTwoTexts) {
  // The empty text at position 1 still counts, so the texts after it keep their indexes in the
  // expected results.
  const std::vector<std::string> texts = {"abc", "", "cab", "ab ab", "a", "bc"};
  struct Case {
    std::string needle;
    std::vector<std::size_t> want;
  } cases[] = {
      {"ab", {0, 2, 3}},  // twice in "ab ab", counted once
      {"abc", {0}},       // not "a" + "bc" of the last two texts
      {"ba", {}},         // only "ab ab" + "a"
      {"cc", {}},         // only "abc" + "" + "cab"
      {"a", {0, 2, 3, 4}}, {"ab a", {3}}, {"bc", {0, 5}}, {"x", {}},
  };
  mock::SearchIndex index;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    // The index gets the texts through a callback by position and returns the matching positions
    // in ascending order. The callback returns views into texts, which therefore has to stay alive
    // and unchanged during the search.
    EXPECT_EQ(index.containing(c.needle, texts.size(),
                               [&](std::size_t i) -> std::string_view { return texts[i]; }),
              c.want);
  }
}
