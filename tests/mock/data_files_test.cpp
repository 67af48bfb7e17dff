/*
 * Tests how the mock stores find, read and write their JSON data files. Reading comes in two
 * forms: readJSON keeps a file's bytes for the life of the process, while readJSONListOnce hands
 * out one element of a list at a time. Writing replaces a file as a whole, and an unreadable
 * predecessor is set aside first. The last tests cover the cleanup of temporary files and the wait
 * for changes still under way. Tests work in temporary directories of their own, which also keeps
 * the path-keyed cache from carrying bytes between them.
 */
#include "internal/repository/mock/data_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "internal/domain/hotel.h"
#include "mock/temp_dir.h"

namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::WorkingDir;
using testutil::writeFile;

TEST(MockDataPath, PrefersDataDirThenSeedsThenBackendSeeds) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // files created relative to the working directory
    std::string dataDir;
    std::string want;
  } cases[] = {
      {"data dir first",
       {"data/x.json", "pkg/mocks/x.json", "backend/pkg/mocks/x.json"},
       "data",
       "data/x.json"},
      {"seed when no data copy",
       {"pkg/mocks/x.json", "backend/pkg/mocks/x.json"},
       "data",
       "pkg/mocks/x.json"},
      {"backend subfolder", {"backend/pkg/mocks/x.json"}, "data", "backend/pkg/mocks/x.json"},
      {"none: the seed path", {}, "data", "pkg/mocks/x.json"},
      {"a directory counts", {"data/x.json/keep"}, "data", "data/x.json"},
      {"empty data dir is the working directory", {"x.json", "pkg/mocks/x.json"}, "", "x.json"},
  };
  // Files are created before the working directory changes, and the answers are compared as
  // relative text. `cd` is declared after `dir` and is therefore destroyed before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& p : c.present) writeFile(dir / p, "[]");
    WorkingDir cd(dir.path());
    EXPECT_EQ(mock::mockDataPath(c.dataDir, "x.json"), c.want);
  }
}

TEST(MockDataPath, AbsoluteDataDir) {
  TempDir dir;
  writeFile(dir / "x.json", "[]");
  EXPECT_EQ(mock::mockDataPath(dir.path(), "x.json"), dir / "x.json");
}

TEST(DataWritePath, EmptyDataDirMeansData) {
  // Here an empty data directory stands for "data", whereas mockDataPath takes it as the working
  // directory.
  EXPECT_EQ(mock::dataWritePath("", "models.json"), "data/models.json");
  EXPECT_EQ(mock::dataWritePath("/srv/d", "models.json"), "/srv/d/models.json");
}

TEST(ReadJSON, MissingFileNamesThePath) {
  TempDir dir;
  std::vector<domain::Hotel> hotels;
  auto st = mock::readJSON(dir / "nope.json", hotels);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "mock: read data file: open " + (dir / "nope.json") + ": no such file or directory");
  // Callers can recognise a missing file by this error value without comparing the message, which
  // contains the path.
  EXPECT_TRUE(st.error().is(mock::ErrNoDataFile));
}

TEST(ReadJSON, DecodesEveryCallAfreshFromTheCachedBytes) {
  TempDir dir;
  const std::string path = dir / "hotels.json";
  writeFile(path, R"([{"HotelId":1,"HotelName":"A"}])");
  std::vector<domain::Hotel> first;
  ASSERT_TRUE(mock::readJSON(path, first));
  ASSERT_EQ(first.size(), 1u);
  // If the cache held decoded records shared with callers, this change would appear in the second
  // read.
  first[0].HotelName = "changed by the caller";

  // The file changes on disk; the cache keeps the first bytes for the life of the process.
  writeFile(path, R"([{"HotelId":2,"HotelName":"B"},{"HotelId":3}])");
  std::vector<domain::Hotel> second;
  ASSERT_TRUE(mock::readJSON(path, second));
  // The new file has two hotels, so a size of 1 shows that the bytes came from the cache.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].HotelID, 1);
  EXPECT_EQ(second[0].HotelName, "A");
}

TEST(ReadJSON, FailedReadIsNotCached) {
  TempDir dir;
  const std::string path = dir / "late.json";
  std::vector<domain::Hotel> hotels;
  // Were this failure remembered for the path, the read after the file is written would fail as
  // well.
  ASSERT_FALSE(mock::readJSON(path, hotels));
  writeFile(path, R"([{"HotelId":7}])");
  ASSERT_TRUE(mock::readJSON(path, hotels));
  ASSERT_EQ(hotels.size(), 1u);
  EXPECT_EQ(hotels[0].HotelID, 7);
}

TEST(ReadJSON, DecodeFailuresAndNull) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    std::size_t size;
  } cases[] = {
      {"not JSON", "{{{", false, 0},
      {"empty file", "", false, 0},
      {"wrong shape", R"({"HotelId":1})", false, 0},
      {"wrong field type", R"([{"HotelId":"one"}])", false, 0},
      {"null leaves the target", "null", true, 0},
      {"empty array", "[]", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a directory of its own: with one shared path, the cache would answer later
    // cases with the bytes of the first.
    TempDir dir;
    writeFile(dir / "h.json", c.text);
    std::vector<domain::Hotel> hotels;
    EXPECT_EQ(mock::readJSON(dir / "h.json", hotels).has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(hotels.size(), c.size);
    }
  }
}

class SaveJSONTest : public ::testing::Test {
 protected:
  std::vector<domain::Hotel> hotels{{.HotelID = 1, .HotelName = "<A>", .Code = ""}};
  TempDir dir;
};

TEST_F(SaveJSONTest, CreatesDirectoriesAndWritesCompactJSON) {
  // Neither "data" nor "data/sub" exists yet, so one save has to create both levels.
  const std::string path = dir / "data/sub/h.json";
  ASSERT_TRUE(mock::saveJSON(path, hotels));
  EXPECT_EQ(readFile(path), R"([{"HotelId":1,"HotelName":"\u003cA\u003e"}])");
  EXPECT_EQ(testutil::modeOf(path), 0644u);
  EXPECT_EQ(testutil::modeOf(dir / "data"), 0755u);
  EXPECT_EQ(testutil::modeOf(dir / "data/sub"), 0755u);
  // Nothing but the file itself is left behind.
  EXPECT_EQ(testutil::entries(dir / "data/sub"), std::vector<std::string>{"h.json"});
}

TEST_F(SaveJSONTest, ReplacesAnExistingFileWhole) {
  const std::string path = dir / "h.json";
  // The old text has 4098 bytes, far more than the new one, so anything left over from it would
  // show in the comparison.
  writeFile(path, std::string(4096, ' ') + "[]");
  ASSERT_TRUE(mock::saveJSON(path, hotels));
  EXPECT_EQ(readFile(path), R"([{"HotelId":1,"HotelName":"\u003cA\u003e"}])");
}

// The old content moves to a name with the suffix ".corrupt-" and 14 more characters, as in
// h.json.corrupt-20240101000000, and the new content takes the original name. The checks by index
// rely on "h.json" being listed before the longer name.
TEST_F(SaveJSONTest, KeepsAnUndecodableFileAsideBeforeTheFirstWrite) {
  const std::string path = dir / "h.json";
  writeFile(path, "{ not json");
  ASSERT_TRUE(mock::saveJSON(path, hotels));
  auto names = testutil::entries(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "h.json");
  ASSERT_EQ(names[1].rfind("h.json.corrupt-", 0), 0u) << names[1];
  EXPECT_EQ(names[1].size(), std::string("h.json.corrupt-").size() + 14);
  EXPECT_EQ(readFile(dir / names[1]), "{ not json");
}

TEST_F(SaveJSONTest, AFileOfAnotherShapeCountsAsUndecodable) {
  const std::string path = dir / "h.json";
  // This is valid JSON, but an object where a list is expected. Decoding into the target type
  // decides, so the file is kept aside and two entries remain.
  writeFile(path, R"({"HotelId":1})");
  ASSERT_TRUE(mock::saveJSON(path, hotels));
  EXPECT_EQ(testutil::entries(dir.path()).size(), 2u);
}

TEST_F(SaveJSONTest, ADecodableFileIsSimplyReplaced) {
  const std::string path = dir / "h.json";
  writeFile(path, R"([{"HotelId":9}])");
  ASSERT_TRUE(mock::saveJSON(path, hotels));
  EXPECT_EQ(testutil::entries(dir.path()), std::vector<std::string>{"h.json"});
}

TEST_F(SaveJSONTest, FailedWriteLeavesTheOldFileWhole) {
  const std::string path = dir / "h.json";
  const std::string old = R"([{"HotelId":9}])";
  writeFile(path, old);
  // A file-size limit below the new content makes the write fail half-way, as a full disk
  // would; the signal it raises is ignored so that write() reports EFBIG instead.
  std::vector<domain::Hotel> big(200, domain::Hotel{.HotelID = 1, .HotelName = "x", .Code = ""});
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The 200 records take about 6000 bytes (29 for each, plus commas and brackets), so the write
  // passes 1024 bytes and then fails. Only the soft limit is lowered; the hard limit stays, which
  // lets the process raise the soft one again.
  small.rlim_cur = 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto st = mock::saveJSON(path, big);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler belong to the whole process. They are put back before the first ASSERT,
  // because a failed ASSERT leaves the test at once and would pass the small limit on to later
  // tests.
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().rfind("mock: write data file: write ", 0), 0u)
      << st.error().message();
  EXPECT_EQ(readFile(path), old);
  // The half-written temporary file is gone, and the old file, being decodable, was not set aside
  // either.
  EXPECT_EQ(testutil::entries(dir.path()), std::vector<std::string>{"h.json"});
}

TEST_F(SaveJSONTest, ParentThatIsAFileFails) {
  // A path below a plain file cannot be created as a directory, so the save fails before it has
  // anything to write into.
  writeFile(dir / "plain", "x");
  auto st = mock::saveJSON(dir / "plain/h.json", hotels);
  ASSERT_FALSE(st);
  EXPECT_EQ(readFile(dir / "plain"), "x");
}

}  // namespace

namespace {

// The names with ".tmp-" after the file name go. The ".corrupt-" copy stays, since it may hold the
// last text of a damaged file, and so do unrelated files.
TEST(RemoveLeftoverTemps, RemovesTheTemporaryFilesOfInterruptedWritesOnly) {
  TempDir dir;
  for (const char* name : {"terms.json", "terms.json.tmp-41-7", "models.json.tmp-9-1",
                           "models.json", "notes.txt", "h.json.corrupt-20240101000000"})
    writeFile(dir / name, "[]");
  mock::removeLeftoverTemps(dir.path());
  EXPECT_EQ(testutil::entries(dir.path()),
            (std::vector<std::string>{"h.json.corrupt-20240101000000", "models.json", "notes.txt",
                                      "terms.json"}));
  // A directory that does not exist (a fresh checkout) is no error.
  mock::removeLeftoverTemps(dir / "missing");
}

TEST(DataFileText, LargeFilesArriveWholeThroughManySpillsAndReadBackByElement) {
  TempDir dir;
  std::vector<domain::Hotel> many(20000,
                                  domain::Hotel{.HotelID = 7, .HotelName = "酒店", .Code = ""});
  auto st = mock::writeDataFile(
      dir / "h.json",
      [&](mock::DataFileText& out) -> platform::Status {
        out.text() += '[';
        for (std::size_t i = 0; i < many.size(); ++i) {
          if (i > 0) out.text() += ',';
          // A failed write or spill is returned from the callback, which ends the text early with
          // that error.
          if (auto w = platform::json::write(out.text(), platform::json::toValue(many[i])); !w)
            return w;
          if (auto w = out.spill(); !w) return w;
        }
        out.text() += ']';
        return {};
      },
      nullptr);
  ASSERT_TRUE(st) << st.error().message();
  // The expected text is made from the whole list in one step, so a piece lost, repeated or out of
  // order between spills would make the two differ.
  EXPECT_EQ(readFile(dir / "h.json"), *platform::json::toText(platform::json::toValue(many)));
  std::size_t read = 0;
  ASSERT_TRUE(mock::readJSONListOnce(dir / "h.json", [&](std::string_view element) {
    domain::Hotel h;
    if (auto d = platform::json::decodeBody(element, h); !d) return d;
    // Adds 1 only for an element that decodes to the right content, so the final count checks
    // number and content together.
    read += h.HotelID == 7 && h.HotelName == "酒店";
    return platform::Status();
  }));
  EXPECT_EQ(read, many.size());
}

// The reader splits at commas outside nested brackets and strings, and drops the white space
// around an element. In the third case "]}" and "\"[" stand inside strings and must not change the
// nesting, and [1,[2]] arrives as one element.
TEST(ReadJSONListOnce, HandsOutEachElementOfOneListOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> elements;
  } cases[] = {
      {" [ ] ", true, {}},
      {"null\n", true, {}},
      {R"([{"a":"]}"},{"b":"\"["}, [1,[2]] ,3,"x,y"])",
       true,
       {R"({"a":"]}"})", R"({"b":"\"["})", "[1,[2]]", "3", R"("x,y")"}},
      {"", false, {}},
      {"{}", false, {}},
      {"[1,]", false, {"1"}},
      {"[1] x", false, {"1"}},
      // An element's own syntax is left to its decoding.
      {"[1 2]", true, {"1 2"}},
      {R"([{"a":1})", false, {}},
  };
  // One path serves all cases. That works because this reader takes the file afresh each time,
  // unlike readJSON with its cache.
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(dir / "l.json", c.text);
    std::vector<std::string> seen;
    auto st = mock::readJSONListOnce(dir / "l.json", [&](std::string_view e) {
      // The text is copied during the callback, so the test does not depend on how long the view
      // stays valid.
      seen.emplace_back(e);
      return platform::Status();
    });
    EXPECT_EQ(st.has_value(), c.ok);
    // A list can fail after some elements were handed out, as in "[1] x", so the elements are
    // compared only for accepted lists.
    if (c.ok) {
      EXPECT_EQ(seen, c.elements);
    }
  }
}

}  // namespace

namespace {

TEST(DrainDataWrites, WaitsForTheChangesUnderWay) {
  mock::drainDataWrites();  // none under way: returns at once
  std::atomic<bool> finished{false};
  // The scope is opened on this thread before the writer starts, so the drain below cannot run
  // before the change counts as under way. Holding it by pointer lets the writer thread end it.
  auto change = std::make_unique<mock::DataWriteScope>();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The flag is set before the scope ends. In the other order the drain could return while the
    // flag is still false, and the check would fail by chance.
    finished = true;
    change.reset();
  });
  mock::drainDataWrites();
  EXPECT_TRUE(finished.load());
  writer.join();
}

}  // namespace
