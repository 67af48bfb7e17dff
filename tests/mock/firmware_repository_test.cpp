// The firmware registry of the development store: numbering, the forced valid flag, soft
// removal, filters, and that firmware.json is never written.

#include <gtest/gtest.h>

#include "internal/platform/clock.h"
#include "internal/repository/mock/firmware_repository.h"
#include "mock/temp_dir.h"

namespace {

using domain::Firmware;
using testutil::readFile;
using testutil::writeFile;

// The two records are built for the filter tests: their types differ only in case, and "v2" occurs
// in the version of fw1 but in the file name of fw2.
const char* kSeed =
    R"([{"firmwareId":"fw1","fileName":"rcu-host.bin","type":"MCU","version":"v2.1",)"
    R"("md5":"a","fileSize":10,"isValid":true,"uploadedAt":"2024-03-18T10:20:00+08:00"},)"
    R"({"firmwareId":"fw2","fileName":"Panel-V2.bin","type":"mcu","version":"1.0",)"
    R"("md5":"b","fileSize":20,"isValid":false,"uploadedAt":"2024-04-02T09:00:00+08:00"}])";

// Builds a record in which fields left empty ask the store to fill them in: an empty id is
// numbered, an empty upload time is set at creation.
Firmware firmware(std::string id, std::string fileName = "", std::string uploadedAt = "") {
  Firmware f;
  f.FirmwareID = std::move(id);
  f.FileName = std::move(fileName);
  f.UploadedAt = std::move(uploadedAt);
  return f;
}

domain::FirmwareFilter filter(std::string type, std::string keyword) {
  return domain::FirmwareFilter{.Type = std::move(type), .Keyword = std::move(keyword)};
}

// Gives each test a fresh store over the two seed records. The members are built before SetUp
// writes firmware.json, so the tests need the repository to read the file at its first use and not
// in its constructor. `dir` must stay ahead of `cd` and `repo`, which take their path from it.
class FirmwareStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir / "firmware.json", kSeed); }
  std::vector<std::string> ids(const domain::FirmwareFilter& f = {}) {
    std::vector<std::string> out;
    auto list = repo.List(ctx, f);
    for (const auto& r : *list) out.push_back(r.FirmwareID);
    return out;
  }

  testutil::TempDir dir;
  testutil::WorkingDir cd{dir.path()};  // away from the seeds of the source tree
  platform::Context ctx;
  mock::FirmwareRepository repo{dir.path()};
};

TEST_F(FirmwareStoreTest, CreateNumbersFromAllStoredRecordsAndForcesValid) {
  auto sent = firmware("", "new.bin");
  // Sent as false to show that creation overrides the flag.
  sent.IsValid = false;
  auto created = repo.Create(ctx, sent);
  ASSERT_TRUE(created);
  // Two seeded records are held, so the next number is 3.
  EXPECT_EQ(created->FirmwareID, "fw3");
  EXPECT_TRUE(created->IsValid);
  EXPECT_TRUE(platform::parseRFC3339(created->UploadedAt).has_value()) << created->UploadedAt;
  // A removed record still counts.
  ASSERT_TRUE(repo.Delete(ctx, "fw3"));
  // fw3 is hidden but still held: three records give number 4, and the id of a removed record is
  // not handed out again.
  EXPECT_EQ(repo.Create(ctx, {})->FirmwareID, "fw4");
  // A given id and upload time are kept.
  auto given = repo.Create(ctx, firmware("x", "", "2024-01-01T00:00:00Z"));
  EXPECT_EQ(given->FirmwareID, "x");
  EXPECT_EQ(given->UploadedAt, "2024-01-01T00:00:00Z");
  // The removed fw3 is missing, and the others keep the order in which they were added.
  EXPECT_EQ(ids(), (std::vector<std::string>{"fw1", "fw2", "fw4", "x"}));
}

TEST_F(FirmwareStoreTest, GeneratedIdsNeverRepeatOneStillHeld) {
  ASSERT_TRUE(repo.Create(ctx, firmware("fw4")));
  // Three records: the next number, 4, is held.
  EXPECT_EQ(repo.Create(ctx, {})->FirmwareID, "fw5");
}

TEST_F(FirmwareStoreTest, RemovalIsSoft) {
  ASSERT_TRUE(repo.Delete(ctx, "fw1"));
  EXPECT_EQ(ids(), std::vector<std::string>{"fw2"});
  // Deleting twice succeeds; setting the flag of a removed record too.
  EXPECT_TRUE(repo.Delete(ctx, "fw1"));
  EXPECT_TRUE(repo.SetValid(ctx, "fw1", false));
  // The removed record accepts a flag change but cannot be read.
  EXPECT_FALSE(repo.GetByID(ctx, "fw1"));
  ASSERT_TRUE(repo.SetValid(ctx, "fw2", true));
  EXPECT_TRUE(repo.GetByID(ctx, "fw2")->IsValid);
}

// The type must match exactly, including case. The keyword is trimmed, ignores case and is looked
// for in both file name and version: "V2" finds fw1 through "v2.1" and fw2 through "Panel-V2.bin",
// and " panel " finds fw2. When both are given, both must match.
TEST_F(FirmwareStoreTest, ListFilters) {
  struct Case {
    domain::FirmwareFilter filter;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"fw1", "fw2"}},
      {filter("MCU", ""), {"fw1"}},
      {filter("mcu", ""), {"fw2"}},
      {filter("", "V2"), {"fw1", "fw2"}},
      {filter("", " panel "), {"fw2"}},
      {filter("MCU", "panel"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.Type + "|" + c.filter.Keyword);
    EXPECT_EQ(ids(c.filter), c.want);
  }
}

TEST_F(FirmwareStoreTest, ChangesStayInMemory) {
  ASSERT_TRUE(repo.Create(ctx, firmware("", "new.bin")));
  ASSERT_TRUE(repo.SetValid(ctx, "fw1", false));
  ASSERT_TRUE(repo.Delete(ctx, "fw2"));
  // Three kinds of change have been made by now, and the file still equals the seed text byte for
  // byte, with no second file beside it.
  EXPECT_EQ(readFile(dir / "firmware.json"), kSeed);
  EXPECT_EQ(testutil::entries(dir.path()), std::vector<std::string>{"firmware.json"});
}

TEST_F(FirmwareStoreTest, UnknownIdsAndCancelledRequests) {
  platform::Context cancelled;
  cancelled.cancel();
  // Gives an empty string on success, so a call that should fail but does not shows up as a plain
  // mismatch. It is generic because the operations return different result types.
  auto errorOf = [](const auto& r) { return r ? std::string() : r.error().message(); };
  // The calls run while the table is being filled, in the order of the rows; the loop afterwards
  // only compares texts. "FW1" is refused because ids are case-sensitive.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {errorOf(repo.SetValid(ctx, "fw9", true)), "firmware: not found: fw9"},
      {errorOf(repo.Delete(ctx, "FW1")), "firmware: not found: FW1"},
      {errorOf(repo.GetByID(ctx, "fw9")), "firmware: not found: fw9"},
      {errorOf(repo.List(cancelled, {})), "firmware.list: context canceled"},
      {errorOf(repo.Create(cancelled, {})), "firmware.create: context canceled"},
      {errorOf(repo.SetValid(cancelled, "fw1", true)), "firmware.set-valid: context canceled"},
      {errorOf(repo.Delete(cancelled, "fw1")), "firmware.delete: context canceled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Neither the refused nor the cancelled calls have added or removed a record.
  EXPECT_EQ(ids(), (std::vector<std::string>{"fw1", "fw2"}));
}

TEST(FirmwareStoreWithoutFile, StartsEmpty) {
  testutil::TempDir dir;
  // With the empty directory as working directory, the relative seed paths lead nowhere either, so
  // no file is found at all.
  testutil::WorkingDir cd(dir.path());
  mock::FirmwareRepository repo(dir.path());
  platform::Context ctx;
  EXPECT_TRUE(repo.List(ctx, {})->empty());
  // No records are held, so numbering starts at 1.
  EXPECT_EQ(repo.Create(ctx, {})->FirmwareID, "fw1");
  EXPECT_FALSE(std::filesystem::exists(dir / "firmware.json"));
}

}  // namespace
