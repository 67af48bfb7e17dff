#include "internal/repository/pocketbase/firmware_repository.h"

#include <gtest/gtest.h>

#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

class FirmwareRepositoryTest : public ::testing::Test {
 protected:
  // Returns the id the server gave the record. The deleted field is left out unless it is true;
  // the listings ask for deleted = false and still return such records.
  std::string seed(const char* file, const char* type, const char* version, bool deleted) {
    bj::object fields{{"file_name", file},
                      {"type", type},
                      {"version", version},
                      {"md5", "abc"},
                      {"file_size", 1024.0},
                      {"is_valid", true},
                      {"upload_time", "2026-05-01T10:00:00+08:00"},
                      {"remark", "r"}};
    if (deleted) fields["deleted"] = true;
    return std::string(pb.seed("firmware", std::move(fields))["id"].as_string());
  }
  std::vector<std::string> ids(const std::vector<domain::Firmware>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.FirmwareID);
    return out;
  }

  support::PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::firmwareRepository firmware{client};
  platform::Context ctx;
};

TEST_F(FirmwareRepositoryTest, ListFiltersOnTheServerAndMatchesKeywordsHere) {
  std::string a = seed("host-v2.bin", "MCU", "1.0", false);
  std::string b = seed("host.bin", "mcu", "v2.1", false);
  std::string c = seed("panel.bin", "MCU", "3.0", false);
  seed("old-v2.bin", "MCU", "0.1", true);

  // The type is compared exactly, so "MCU" misses b, whose type is "mcu". The keyword is trimmed
  // and compared without regard to case, against file name and version: " V2 " finds a by
  // host-v2.bin and b by v2.1. The last type holds double quotes, so it is wrapped in single ones
  // and stays one value that matches nothing.
  struct Case {
    domain::FirmwareFilter filter;
    std::string wantFilter;
    std::vector<std::string> want;
  } cases[] = {
      {{"", ""}, "deleted = false", {a, b, c}},
      {{"MCU", ""}, "deleted = false && type = \"MCU\"", {a, c}},
      {{"", " V2 "}, "deleted = false", {a, b}},
      {{"MCU", "v2"}, "deleted = false && type = \"MCU\"", {a}},
      {{"a\" || type != \"", ""}, "deleted = false && type = 'a\" || type != \"'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantFilter);
    pb.clearRequests();
    auto list = firmware.List(ctx, c.filter);
    ASSERT_TRUE(list.has_value()) << list.error().message();
    EXPECT_EQ(ids(*list), c.want);
    // One request per listing, whose filter does not mention the keyword: that part is applied to
    // the records after they arrive.
    ASSERT_EQ(pb.requests().size(), 1u);
    EXPECT_EQ(pb.requests()[0].path, "/api/collections/firmware/records");
    EXPECT_EQ(pb.requests()[0].param("filter"), c.wantFilter);
  }
  // The recorded request is that of the last case. Sorting by row id gives the order of insertion,
  // which the expected id lists above rely on.
  EXPECT_EQ(pb.requests()[0].query,
            "filter=deleted+%3D+false+%26%26+type+%3D+%27a%22+%7C%7C+type+%21%3D+%22%27"
            "&page=1&perPage=1000&sort=%40rowid");
}

TEST_F(FirmwareRepositoryTest, RecordsMapToFirmware) {
  std::string id = seed("host.bin", "MCU", "1.0", false);
  // Loosely typed, as a server whose collection has other field types holds them.
  pb.seedAsStored("firmware", {{"file_name", "odd.bin"}, {"is_valid", "true"}, {"file_size", "9"}});
  auto list = firmware.List(ctx, {});
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (domain::Firmware{id, "host.bin", "MCU", "1.0", "abc", 1024, true,
                                          "2026-05-01T10:00:00+08:00", "r"}));
  // The text "true" is not read as a boolean nor the text "9" as a number. Such fields fall back
  // to false and 0, and the listing as a whole still succeeds.
  EXPECT_FALSE((*list)[1].IsValid);
  EXPECT_EQ((*list)[1].FileSize, 0);
}

TEST_F(FirmwareRepositoryTest, CreateSendsTheFieldsAsGiven) {
  // The id "fw9" is not sent. The repository picks a 15-character id and returns it in the stored
  // value, so callers must go on with that one.
  domain::Firmware f{"fw9", "a.bin", "MCU", "2.0", "d41d8cd9", 77, false, "", ""};
  auto stored = firmware.Create(ctx, f);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(stored->FirmwareID.size(), 15u);
  EXPECT_FALSE(stored->IsValid);
  EXPECT_EQ(stored->FileSize, 77);

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/api/collections/firmware/records");
  // Compared as text, so the order of the fields counts too. Empty strings and false are sent
  // rather than left out.
  EXPECT_EQ(sent[0].body,
            R"({"file_name":"a.bin","type":"MCU","version":"2.0","md5":"d41d8cd9","file_size":77,)"
            R"("is_valid":false,"upload_time":"","remark":"","id":")" +
                stored->FirmwareID + "\"}");

  // Makes the next request fail with 400. The error must carry the method, path, status and body
  // of the answer.
  pb.answerNext(1, 400);
  auto failed = firmware.Create(ctx, f);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "pocketbase: POST /api/collections/firmware/records -> 400: " +
                support::PocketBaseStandIn::errorBody(400));
}

TEST_F(FirmwareRepositoryTest, SetValidAndDeleteChangeOneField) {
  std::string id = seed("host.bin", "MCU", "1.0", false);
  ASSERT_TRUE(firmware.SetValid(ctx, id, false).has_value());
  ASSERT_TRUE(firmware.Delete(ctx, id).has_value());
  // The record is gone from the listing but still held by the server, as the next lines show. This
  // listing is the third request counted below; the two changes send one PATCH each, without
  // reading the record first.
  EXPECT_TRUE(firmware.List(ctx, {})->empty());
  auto rec = pb.record("firmware", id);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->at("is_valid"), false);
  EXPECT_EQ(rec->at("deleted"), true);

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method + " " + sent[0].path + " " + sent[0].body,
            "PATCH /api/collections/firmware/records/" + id + R"( {"is_valid":false})");
  EXPECT_EQ(sent[1].method + " " + sent[1].path + " " + sent[1].body,
            "PATCH /api/collections/firmware/records/" + id + R"( {"deleted":true})");

  for (auto st : {firmware.SetValid(ctx, "nope", true), firmware.Delete(ctx, "nope")}) {
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(),
              "pocketbase: PATCH /api/collections/firmware/records/nope -> "
              "404: " +
                  support::PocketBaseStandIn::errorBody(404));
  }
}

TEST_F(FirmwareRepositoryTest, GetByIdSkipsRemovedRecords) {
  std::string kept = seed("host.bin", "MCU", "1.0", false);
  std::string removed = seed("old.bin", "MCU", "0.9", true);
  auto got = firmware.GetByID(ctx, kept);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->FileName, "host.bin");
  auto gone = firmware.GetByID(ctx, removed);
  ASSERT_FALSE(gone.has_value());
  // This message is the repository's own, not a server answer: the record still exists and is
  // turned down for its deleted flag. The request checked below goes by id without a filter, so
  // the flag has to be looked at after the fetch.
  EXPECT_EQ(gone.error().message(), "firmware: not found: " + removed);
  EXPECT_FALSE(firmware.GetByID(ctx, "nope").has_value());
  EXPECT_EQ(pb.requests()[0].target(), "/api/collections/firmware/records/" + kept);
}

}  // namespace
