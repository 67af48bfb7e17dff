#include "internal/repository/pocketbase/host_config_repository.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>
#include <set>

#include "internal/domain/config_digest.h"
#include "internal/platform/clock.h"
#include "internal/platform/crypto.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

// The filter text expected for the room most tests use, hotel 1 with room type 5. It is compared
// character by character, spaces included.
constexpr const char* kRoom = "hotel_id = 1 && room_type_id = 5";

// Negative seconds give a time in the past, which the lock tests use for an expired lock.
std::string later(int seconds) {
  return platform::formatRFC3339(platform::Time::now().add(std::chrono::seconds(seconds)));
}

// The loops are set to empty lists, which is not the same as leaving them absent: a configuration
// that is written and read back is compared as a whole.
domain::ConfigDevice device(const std::string& id) {
  domain::ConfigDevice d;
  d.DeviceID = id;
  d.Name = "灯" + id;
  d.Kind = "host";
  d.InputLoops.emplace();
  d.OutputLoops.emplace();
  return d;
}

// The base is the version the caller last saw, and the publish makes base + 1, so a base of 7
// gives a name that begins with "8_Config". Without an image the MD5 and the name stay empty, and
// the batch then holds no binary.
repository::PublishInput input(std::int64_t base, std::string image = "",
                               std::vector<std::string> deviceIds = {"d1"}) {
  repository::PublishInput in;
  in.Payload.Version = base;
  in.Payload.Devices.emplace();
  for (const auto& id : deviceIds) in.Payload.Devices->push_back(device(id));
  in.Payload.Events.emplace();
  in.BaseVersion = base;
  in.Image = std::move(image);
  if (!in.Image.empty()) {
    in.BinMD5 = "0123456789abcdef0123456789abcdef";
    in.ConfigName = std::to_string(base + 1) + "_Config-1001-海景-大床-260501120000";
  }
  in.Remark = "r";
  return in;
}

class HostConfigRepositoryTest : public ::testing::Test {
 protected:
  // "METHOD path" of each request, with " ? filter" for listings.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : pb.requests()) {
      std::string line = r.method + " " + r.path;
      if (r.method == "GET" && !r.query.empty()) line += " ? " + r.param("filter");
      out.push_back(line);
    }
    // Reading clears the record of requests. A test that also needs the body of a batch has to
    // copy pb.requests() before it calls this.
    pb.clearRequests();
    return out;
  }
  // "METHOD url" of each request of a recorded batch.
  static std::vector<std::string> batched(const support::RecordedRequest& batch) {
    std::vector<std::string> out;
    // Kept in a variable because the loop refers into it; a temporary in the loop header could be
    // gone before the first pass.
    const bj::value json = batch.json();
    for (const auto& r : json.at("requests").as_array())
      out.push_back(std::string(r.at("method").as_string()) + " " +
                    std::string(r.at("url").as_string()));
    return out;
  }
  // The body of request `i` of a recorded batch, without the id chosen for a create (which
  // must be a PocketBase id).
  static bj::object batchedBody(const support::RecordedRequest& batch, std::size_t i) {
    // Works on a copy, so erasing the id leaves the recorded request as it was. The id is new on
    // each run, so its form is checked and it is then removed to let the rest be compared whole. A
    // change carries no id and comes back unaltered.
    bj::object body = batch.json().at("requests").at(i).at("body").as_object();
    if (auto* id = body.if_contains("id")) {
      EXPECT_EQ(id->as_string().size(), 15u);
      EXPECT_EQ(
          std::string(id->as_string()).find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"),
          std::string::npos);
      body.erase("id");
    }
    return body;
  }
  std::string seed(const char* collection, bj::object fields) {
    return std::string(pb.seed(collection, std::move(fields))["id"].as_string());
  }
  // `asStored`: as a server without the schema's unique index holds it.
  std::string seedSnapshot(std::int64_t versionNo, std::string binMd5 = "", std::string name = "",
                           bool asStored = false) {
    // The device is named after the version, so "v3" in a configuration shows that it came from
    // the snapshot of version 3.
    domain::ConfigData config{1,
                              5,
                              versionNo,
                              std::vector{device("v" + std::to_string(versionNo))},
                              std::vector<domain::ConfigEvent>{},
                              std::nullopt,
                              std::nullopt};
    bj::object fields{
        {"hotel_id", 1},           {"room_type_id", 5},
        {"version_no", versionNo}, {"config_json", domain::digestConfig(config)->JSON},
        {"bin_md5", binMd5},       {"config_name", name}};
    if (asStored) return std::string(pb.seedAsStored("config_versions", fields)["id"].as_string());
    return seed("config_versions", std::move(fields));
  }

  support::PocketBaseStandIn pb;
  // Built from pb's address and token and then handed to the store, so pb, client and store must
  // stay declared in this order.
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::hostConfigRepository store{client};
  platform::Context ctx;
};

TEST_F(HostConfigRepositoryTest, RoomWithoutRecordLoadsAsVersionOneAndFirstPublishMakesTwo) {
  auto loaded = store.LoadConfig(ctx, 1, 5);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  // The lists are present and empty, not absent, so a caller can go through them without checking
  // for a missing value first.
  EXPECT_EQ(*loaded,
            (domain::ConfigData{1, 5, 1, std::vector<domain::ConfigDevice>{},
                                std::vector<domain::ConfigEvent>{}, std::nullopt, std::nullopt}));
  EXPECT_EQ(pb.requests()[0].target(),
            "/api/collections/hotel_configs/records?filter=hotel_id+%3D+1+%26%26+room_type_id+%3D+"
            "5&page=1&perPage=1000&sort=%40rowid");
  EXPECT_EQ(store.CurrentVersion(ctx, 1, 5), 1);
  pb.clearRequests();

  // The missing record counted as version 1 above, so the caller's base is 1 and the first version
  // stored is 2.
  auto stored = store.Publish(ctx, 1, 5, input(1));
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(stored->Version, 2);
  auto requests = pb.requests();
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        std::string("GET /api/collections/hotel_configs/records ? ") + kRoom,
                        "POST /api/batch"}));
  // There is no configuration record to change, so it is created, and with no image given no
  // binary is written.
  EXPECT_EQ(batched(requests[1]),
            (std::vector<std::string>{"POST /api/collections/hotel_configs/records",
                                      "POST /api/collections/config_versions/records"}));
  auto configs = pb.records("hotel_configs");
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].at("version"), 2);
  EXPECT_EQ(configs[0].at("status"), "published");
  EXPECT_EQ(configs[0].at("bin_md5"), "");
  EXPECT_EQ(configs[0].at("config_name"), "");

  auto reloaded = store.LoadConfig(ctx, 1, 5);
  ASSERT_TRUE(reloaded.has_value());
  // What Publish returns must equal what a fresh load reads, since callers may go on working with
  // the returned value.
  EXPECT_EQ(*reloaded, *stored);
  EXPECT_EQ(store.CurrentVersion(ctx, 1, 5), 2);
}

TEST_F(HostConfigRepositoryTest, PublishWritesBinaryThenConfigurationThenSnapshot) {
  std::string existing = seed("hotel_configs", {{"hotel_id", 1},
                                                {"room_type_id", 5},
                                                {"version", 7},
                                                {"status", "published"},
                                                {"config_json", bj::object{}}});
  // Same room type in another hotel, at version 40. Were the hotel left out of the lookup, the
  // publish with base 7 could run into this record.
  seed("hotel_configs", {{"hotel_id", 2}, {"room_type_id", 5}, {"version", 40}});
  // The length is given because the image holds a zero byte, at which a plain literal would end.
  const std::string image("\x01\x02\xff\x00\x7e", 5);

  auto stored = store.Publish(ctx, 1, 5, input(7, image, {"d1", "d2"}));
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(stored->Version, 8);
  EXPECT_EQ(stored->HotelID, 1);
  ASSERT_TRUE(stored->Devices.has_value());
  EXPECT_EQ(stored->Devices->size(), 2u);

  auto requests = pb.requests();
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        std::string("GET /api/collections/hotel_configs/records ? ") + kRoom,
                        "POST /api/batch"}));
  EXPECT_EQ(batched(requests[1]),
            (std::vector<std::string>{"POST /api/collections/config_binaries/records",
                                      "PATCH /api/collections/hotel_configs/records/" + existing,
                                      "POST /api/collections/config_versions/records"}));
  // The digest is computed from the returned configuration, so the checks below also show that the
  // stored JSON belongs to version 8 and not to the base the payload carried.
  auto digest = domain::digestConfig(*stored);
  ASSERT_TRUE(digest.has_value());
  const std::string name = "8_Config-1001-海景-大床-260501120000";

  bj::value binary = batchedBody(requests[1], 0);
  EXPECT_EQ(binary, (bj::value(bj::object{{"config_name", name},
                                          {"hotel_id", 1},
                                          {"room_type_id", 5},
                                          {"version_no", 8},
                                          {"binary_file", platform::crypto::base64(image)},
                                          {"md5", "0123456789abcdef0123456789abcdef"}})));
  // A fixed value beside the computed one: the bytes 01 02 ff give "AQL/" and 00 7e give "AH4=",
  // so the check does not rest on the base64 helper alone.
  EXPECT_EQ(binary.at("binary_file"), "AQL/AH4=");

  EXPECT_EQ(batchedBody(requests[1], 1), (bj::object{{"hotel_id", 1},
                                                     {"room_type_id", 5},
                                                     {"version", 8},
                                                     {"status", "published"},
                                                     {"config_json", digest->JSON},
                                                     {"bin_md5", binary.at("md5")},
                                                     {"config_name", name}}));

  bj::object snapshot = batchedBody(requests[1], 2);
  // The time of publishing differs on each run, so it only has to parse and is then taken out of
  // the comparison.
  auto published = platform::parseRFC3339(snapshot.at("published_at").as_string());
  EXPECT_TRUE(published.has_value());
  snapshot.erase("published_at");
  // The input names no author, and such a publish is recorded under "admin". The MD5 of the
  // configuration and that of the binary are separate fields.
  EXPECT_EQ(snapshot, (bj::object{{"hotel_id", 1},
                                  {"room_type_id", 5},
                                  {"version_no", 8},
                                  {"config_json", digest->JSON},
                                  {"config_md5", digest->Digest},
                                  {"bin_md5", "0123456789abcdef0123456789abcdef"},
                                  {"config_name", name},
                                  {"author", "admin"},
                                  {"remark", "r"}}));
}

// A publish or rollback writes its binary, configuration and snapshot all or not at all, under
// every fault of PocketBase: a step of the batch failing, the batch refused, its connection
// dropped before or after the server applied it. Whatever the outcome, the current version has
// its history entry, no binary is left without its version, no version is stored twice, and
// the batch is never sent twice.
TEST_F(HostConfigRepositoryTest, PublishAndRollbackAreAllOrNothingUnderEveryFault) {
  using Drop = support::PocketBaseStandIn::Drop;
  // The fault is armed on the server of the case, and ok tells what the caller must be told. A
  // connection dropped after the batch was applied counts as success: the records are stored, so
  // the repository has to find that out instead of reporting a failure or sending the batch again.
  struct Case {
    const char* name;
    bool rollback;
    std::function<void(support::PocketBaseStandIn&)> fault;
    bool ok;
  } cases[] = {
      {"no fault", false, [](auto&) {}, true},
      {"binary create fails", false,
       [](auto& pb) { pb.answerNext(1, 500, "", "/api/collections/config_binaries/", "POST"); },
       false},
      {"configuration change fails", false,
       [](auto& pb) { pb.answerNext(1, 500, "", "/api/collections/hotel_configs/", "PATCH"); },
       false},
      {"snapshot create fails", false,
       [](auto& pb) { pb.answerNext(1, 400, "", "/api/collections/config_versions/", "POST"); },
       false},
      {"batch answers 500", false, [](auto& pb) { pb.answerNext(1, 500, "", "/api/batch"); },
       false},
      {"connection dropped before the batch", false,
       [](auto& pb) { pb.dropNext(1, Drop::BeforeApplying, "/api/batch"); }, false},
      {"connection dropped after the batch", false,
       [](auto& pb) { pb.dropNext(1, Drop::AfterApplying, "/api/batch"); }, true},
      {"rollback, no fault", true, [](auto&) {}, true},
      {"rollback, snapshot create fails", true,
       [](auto& pb) { pb.answerNext(1, 500, "", "/api/collections/config_versions/", "POST"); },
       false},
      {"rollback, configuration change fails", true,
       [](auto& pb) { pb.answerNext(1, 500, "", "/api/collections/hotel_configs/", "PATCH"); },
       false},
      {"rollback, connection dropped before the batch", true,
       [](auto& pb) { pb.dropNext(1, Drop::BeforeApplying, "/api/batch"); }, false},
      {"rollback, connection dropped after the batch", true,
       [](auto& pb) { pb.dropNext(1, Drop::AfterApplying, "/api/batch"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A server per case, so neither an armed fault nor a stored version carries over to the next.
    support::PocketBaseStandIn server;
    server.seed("hotel_configs", {{"hotel_id", 1}, {"room_type_id", 5}, {"version", 4}});
    // Version 4 is the current one and needs its history entry for the check below; version 3 is
    // what the rollback cases go back to.
    for (int v : {3, 4})
      server.seed("config_versions", {{"hotel_id", 1},
                                      {"room_type_id", 5},
                                      {"version_no", v},
                                      {"config_json", bj::object{{"devices", bj::array()}}}});
    pocketbase::hostConfigRepository s{
        std::make_shared<pocketbase::Client>(server.url(), server.superuserToken())};
    c.fault(server);

    // Both calls would make version 5. A rollback does not return to the number 3 but stores the
    // configuration of 3 as the next version.
    auto stored =
        c.rollback ? s.Rollback(ctx, 1, 5, 3, "张三") : s.Publish(ctx, 1, 5, input(4, "img"));
    EXPECT_EQ(stored.has_value(), c.ok) << (stored ? "" : stored.error().message());
    const std::int64_t want = c.ok ? 5 : 4;
    EXPECT_EQ(server.records("hotel_configs").at(0).at("version"), want);
    // insert() reports false for a number already seen, which catches a version stored twice. The
    // set is sorted, so its last element is the newest version in the history, and it must be the
    // current one: 5 after success, 4 after a failure.
    std::set<std::int64_t> numbers;
    for (const auto& v : server.records("config_versions"))
      EXPECT_TRUE(numbers.insert(v.at("version_no").as_int64()).second) << "stored twice";
    EXPECT_EQ(*numbers.rbegin(), want);
    // Only a publish that succeeded leaves a binary. A rollback writes none, and a binary whose
    // batch failed must not remain.
    EXPECT_EQ(server.records("config_binaries").size(), c.ok && !c.rollback ? 1u : 0u);
    int batches = 0;
    // The comparison adds 1 for each batch request. A second one would mean that the batch was
    // sent again after an unclear outcome.
    for (const auto& r : server.requests()) batches += r.path == "/api/batch";
    EXPECT_EQ(batches, 1);
  }
}

// The failures of a publish that are answers, not faults.
std::string idOf(support::PocketBaseStandIn& pb, const char* collection) {
  return std::string(pb.records(collection).at(0).at("id").as_string());
}

TEST_F(HostConfigRepositoryTest, PublishConflicts) {
  seed("hotel_configs", {{"hotel_id", 1}, {"room_type_id", 5}, {"version", 4}});
  // The caller started from 3 while the server is at 4, so the publish is refused and the message
  // names both versions.
  auto stale = store.Publish(ctx, 1, 5, input(3));
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().message(), "VERSION_CONFLICT: client version 3 != server version 4");

  // Another publish stored version 5 between this one's version read and its batch: the
  // unique index on the room's version numbers refuses the snapshot, and the whole batch.
  pb.answerNext(1, 200,
                R"({"items":[{"id":")" + idOf(pb, "hotel_configs") +
                    R"(","hotel_id":1,"room_type_id":5,"version":4}],"page":1,)"
                    R"("perPage":200,"totalItems":1,"totalPages":1})",
                "/api/collections/hotel_configs/records", "GET");
  // Version 5 is the number a publish with base 4 would make. The canned listing still answers 4,
  // so the check of the base passes and the clash comes up at the snapshot, the last step of the
  // batch.
  seed("config_versions", {{"hotel_id", 1}, {"room_type_id", 5}, {"version_no", 5}});
  auto late = store.Publish(ctx, 1, 5, input(4, "img"));
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().message().starts_with("VERSION_CONFLICT: client version 4"))
      << late.error().message();
  // The binary comes first in the batch and was not refused itself, yet it must be gone too, and
  // the configuration stays at 4.
  EXPECT_TRUE(pb.records("config_binaries").empty());
  EXPECT_EQ(pb.records("hotel_configs").at(0).at("version"), 4);
}

// A server whose batch requests are off (not provisioned) refuses every publish whole.
TEST_F(HostConfigRepositoryTest, PublishOnAServerWithoutBatchesFailsAndStoresNothing) {
  ASSERT_TRUE(client->Do(ctx, "PATCH", "/api/settings",
                         bj::object{{"batch", bj::object{{"enabled", false}}}}));
  auto stored = store.Publish(ctx, 1, 5, input(1));
  ASSERT_FALSE(stored.has_value());
  // The server's 403 is handed on to the caller. The repository must not write the records one by
  // one instead, as that could leave some of them stored without the others.
  EXPECT_NE(stored.error().message().find("/api/batch -> 403"), std::string::npos)
      << stored.error().message();
  EXPECT_TRUE(pb.records("hotel_configs").empty());
  EXPECT_TRUE(pb.records("config_versions").empty());
}

TEST_F(HostConfigRepositoryTest, ReadersFallBackWhereRecordsAreLoose) {
  const std::string devices = R"({"devices":[{"deviceId":"a","name":"n","kind":"k","modelId":"m",)"
                              R"("deviceType":1,"inputLoops":[],"outputLoops":[]}]})";
  // These cases call the conversion directly, without a server. A hotel id of 0 counts as none and
  // is taken from the configuration (9), while the record's own room type 5 and version 3 win over
  // the 8 and 99 in it. A configuration that cannot be decoded gives no devices but keeps the
  // record's version, and a version held as text reads as 0.
  struct Case {
    const char* name;
    bj::object record;
    std::int64_t wantHotel, wantRoom, wantVersion;
    std::size_t wantDevices;
  } cases[] = {
      {"object",
       {{"hotel_id", 1},
        {"room_type_id", 5},
        {"version", 3.0},
        {"config_json", bj::parse(devices)}},
       1,
       5,
       3,
       1},
      {"JSON text",
       {{"hotel_id", 1}, {"room_type_id", 5}, {"version", 3}, {"config_json", devices}},
       1,
       5,
       3,
       1},
      {"ids from the configuration only where the record has none",
       {{"hotel_id", 0},
        {"room_type_id", 5},
        {"version", 3},
        {"config_json", bj::object{{"hotelId", 9}, {"roomTypeId", 8}, {"version", 99}}}},
       9,
       5,
       3,
       0},
      {"undecodable configuration",
       {{"hotel_id", 1},
        {"room_type_id", 5},
        {"version", 2},
        {"config_json", bj::object{{"devices", "x"}}}},
       1,
       5,
       2,
       0},
      {"no configuration, version text",
       {{"hotel_id", 1}, {"room_type_id", 5}, {"version", "4"}},
       1,
       5,
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::ConfigData config = pocketbase::toConfigData(c.record);
    EXPECT_EQ(config.HotelID, c.wantHotel);
    EXPECT_EQ(config.RoomTypeID, c.wantRoom);
    EXPECT_EQ(config.Version, c.wantVersion);
    // The lists must be present even where the record has no usable configuration; the size is
    // read from them just below.
    ASSERT_TRUE(config.Devices.has_value());
    ASSERT_TRUE(config.Events.has_value());
    EXPECT_EQ(config.Devices->size(), c.wantDevices);
  }

  // Entries that are not objects, here 7 and "x", are dropped, and the others keep their order,
  // the empty object included. The second list comes as JSON text and is parsed.
  auto library = pocketbase::toTemplateLibrary(
      {{"custom_scene_templates", bj::array{bj::object{{"a", 1}}, 7, "x", bj::object{}}},
       {"custom_action_groups", "[]"}});
  ASSERT_TRUE(library.CustomSceneTemplates && library.CustomActionGroups);
  EXPECT_EQ(*library.CustomSceneTemplates,
            (std::vector<bj::value>{bj::object{{"a", 1}}, bj::object{}}));
  EXPECT_TRUE(library.CustomActionGroups->empty());

  // The version number 3.7 is cut to 3, and the configuration is parsed from its text. The MD5
  // given as a number reads as empty, as do the name and remark that the record lacks.
  auto version = pocketbase::toConfigVersion({{"version_no", 3.7},
                                              {"config_json", R"({"version":3})"},
                                              {"config_md5", "c"},
                                              {"bin_md5", 5},
                                              {"published_at", "2026-05-01T12:00:00+08:00"},
                                              {"author", "张三"}});
  EXPECT_EQ(version, (domain::ConfigVersion{3, bj::object{{"version", 3}}, "c", "", "",
                                            "2026-05-01T12:00:00+08:00", "张三", ""}));
}

TEST_F(HostConfigRepositoryTest, VersionsNewestFirstAndRollbackThroughPublish) {
  seed("hotel_configs", {{"hotel_id", 1}, {"room_type_id", 5}, {"version", 4}});
  for (int v : {2, 3, 4}) seedSnapshot(v, "md5-" + std::to_string(v), "name-" + std::to_string(v));
  // A second snapshot of 3, as a server without the unique index may hold: rollback takes
  // the first.
  seedSnapshot(3, "", "", true);
  // Another hotel's version 9 must not show up in the list, nor be found by the rollback to 9
  // below.
  pb.seed("config_versions", {{"hotel_id", 2}, {"room_type_id", 5}, {"version_no", 9}});

  auto versions = store.ListVersions(ctx, 1, 5);
  ASSERT_TRUE(versions.has_value()) << versions.error().message();
  std::vector<std::int64_t> numbers;
  for (const auto& v : *versions) numbers.push_back(v.VersionNo);
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{4, 3, 3, 2}));
  pb.clearRequests();

  auto missing = store.Rollback(ctx, 1, 5, 9, "张三");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "hostconfig: version not found: 9");
  // Nothing after the lookup: a missing version ends the rollback before the configuration is read
  // or a batch is sent.
  EXPECT_EQ(
      sent(),
      (std::vector<std::string>{std::string("GET /api/collections/config_versions/records ? ") +
                                kRoom + " && version_no = 9"}));

  auto rolled = store.Rollback(ctx, 1, 5, 3, "张三");
  ASSERT_TRUE(rolled.has_value()) << rolled.error().message();
  EXPECT_EQ(rolled->Version, 5);
  ASSERT_TRUE(rolled->Devices.has_value());
  EXPECT_EQ(rolled->Devices->at(0).DeviceID, "v3");
  auto requests = pb.requests();
  // The snapshot is looked up first. The configuration record is then read twice before the batch,
  // as the rollback goes through Publish, which compares versions on its own.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        std::string("GET /api/collections/config_versions/records ? ") + kRoom +
                            " && version_no = 3",
                        std::string("GET /api/collections/hotel_configs/records ? ") + kRoom,
                        std::string("GET /api/collections/hotel_configs/records ? ") + kRoom,
                        "POST /api/batch"}));
  EXPECT_EQ(batched(requests.back()),
            (std::vector<std::string>{
                "PATCH /api/collections/hotel_configs/records/" +
                    std::string(pb.records("hotel_configs")[0].at("id").as_string()),
                "POST /api/collections/config_versions/records"}));
  bj::value snapshot = batchedBody(requests.back(), 1);
  EXPECT_EQ(snapshot.at("version_no"), 5);
  // Only the first snapshot of 3 holds this MD5 and name; the second has both empty. They are
  // carried over to version 5, so it refers to the binary that was published with version 3.
  EXPECT_EQ(snapshot.at("bin_md5"), "md5-3");
  EXPECT_EQ(snapshot.at("config_name"), "name-3");
  EXPECT_EQ(snapshot.at("remark"), "回滚自 v3");
  EXPECT_EQ(snapshot.at("author"), "张三");
  EXPECT_TRUE(pb.records("config_binaries").empty());
}

TEST_F(HostConfigRepositoryTest, RollbackRefusesASnapshotWithoutConfiguration) {
  // The record has no config_json at all. Rolling back to it must be refused, since it would
  // otherwise make an empty configuration the current one.
  seed("config_versions", {{"hotel_id", 1}, {"room_type_id", 5}, {"version_no", 2}});
  auto rolled = store.Rollback(ctx, 1, 5, 2, "");
  ASSERT_FALSE(rolled.has_value());
  EXPECT_EQ(rolled.error().message(), "hostconfig: rollback: version 2 holds no configuration");
  EXPECT_TRUE(pb.records("hotel_configs").empty());
}

// A clear deletes the room's records in one batch, all or none, and leaves its lock.
TEST_F(HostConfigRepositoryTest, ClearDeletesInOneBatchAndLeavesLocks) {
  std::string config =
      seed("hotel_configs", {{"hotel_id", 1}, {"room_type_id", 5}, {"version", 3}});
  std::string v2 = seedSnapshot(2);
  std::string v3 = seedSnapshot(3);
  std::string bin = seed("config_binaries", {{"hotel_id", 1}, {"room_type_id", 5}});
  std::string lib = seed("config_templates_lib", {{"hotel_id", 1}, {"room_type_id", 5}});
  seed("publish_locks", {{"hotel_id", 1}, {"room_type_id", 5}, {"locked_by", "a"}});
  // Another room of the same hotel, which the clear must leave alone.
  seed("hotel_configs", {{"hotel_id", 1}, {"room_type_id", 6}, {"version", 3}});
  // Counts the four collections a clear touches and leaves out the locks. Six records are seeded
  // in them: two configurations, two snapshots, one binary and one template library.
  auto held = [&] {
    return pb.records("hotel_configs").size() + pb.records("config_versions").size() +
           pb.records("config_binaries").size() + pb.records("config_templates_lib").size();
  };

  // A fault at any step deletes nothing.
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    pb.answerAfter(k, 500);
    EXPECT_FALSE(store.ClearConfig(ctx, 1, 5).has_value());
    EXPECT_EQ(held(), 6u);
  }
  // Called only to drop the requests of the failed attempts, so that the list below starts with
  // the clear that succeeds.
  sent();

  ASSERT_TRUE(store.ClearConfig(ctx, 1, 5).has_value());
  const std::string list = std::string(" ? ") + kRoom;
  auto requests = pb.requests();
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET /api/collections/config_versions/records" + list,
                        "GET /api/collections/config_binaries/records" + list,
                        "GET /api/collections/config_templates_lib/records" + list,
                        "GET /api/collections/hotel_configs/records" + list, "POST /api/batch"}));
  std::vector<std::string> batch;
  const bj::value sentBatch = requests.back().json();
  for (const auto& r : sentBatch.at("requests").as_array())
    batch.push_back(std::string(r.at("method").as_string()) + " " +
                    std::string(r.at("url").as_string()));
  // The ids come from the four listings, and the configuration record goes last, after the records
  // that belong to it.
  EXPECT_EQ(batch,
            (std::vector<std::string>{"DELETE /api/collections/config_versions/records/" + v2,
                                      "DELETE /api/collections/config_versions/records/" + v3,
                                      "DELETE /api/collections/config_binaries/records/" + bin,
                                      "DELETE /api/collections/config_templates_lib/records/" + lib,
                                      "DELETE /api/collections/hotel_configs/records/" + config}));
  EXPECT_EQ(held(), 1u);  // the other room's configuration
  EXPECT_EQ(pb.records("publish_locks").size(), 1u);
}

TEST_F(HostConfigRepositoryTest, TemplateLibrary) {
  // A room without a stored library loads as an empty one, not as an error.
  auto empty = store.LoadTemplates(ctx, 1, 5);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(**empty, domain::TemplateLibrary{});

  domain::TemplateLibrary library{std::vector<bj::value>{bj::object{{"name", "迎宾"}}},
                                  std::nullopt};
  auto saved = store.SaveTemplates(ctx, 1, 5, library);
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_EQ(**saved, library);
  library.CustomActionGroups.emplace(std::vector<bj::value>{bj::object{{"g", 1}}});
  ASSERT_TRUE(store.SaveTemplates(ctx, 1, 5, library).has_value());

  auto requests = pb.requests();
  // One listing for the load, then a listing and a write for each of the two saves. That puts the
  // create at index 2 and the change at index 4.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[2].method, "POST");
  // A list that is absent is sent as null, which keeps it apart from an empty one.
  EXPECT_EQ(requests[2].bodyWithoutId(),
            R"({"hotel_id":1,"room_type_id":5,"custom_scene_templates":[{"name":"迎宾"}],)"
            R"("custom_action_groups":null})");
  EXPECT_EQ(requests[4].method, "PATCH");
  // The second save changed the record it found, so the room still has a single library.
  ASSERT_EQ(pb.records("config_templates_lib").size(), 1u);

  auto loaded = store.LoadTemplates(ctx, 1, 5);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(**loaded, library);

  // The same failed listing is treated in two ways. Loading falls back to an empty library, while
  // saving reports the failure, since it does not know whether a record exists that it would have
  // to change.
  pb.failList("config_templates_lib", 500);
  EXPECT_EQ(**store.LoadTemplates(ctx, 1, 5), domain::TemplateLibrary{});
  EXPECT_FALSE(store.SaveTemplates(ctx, 1, 5, library).has_value());

  // A server that cannot be reached is treated like a failed listing: the load still gives an
  // empty library.
  pocketbase::hostConfigRepository unreachable{
      std::make_shared<pocketbase::Client>("http://127.0.0.1:1", "")};
  EXPECT_EQ(**unreachable.LoadTemplates(ctx, 1, 5), domain::TemplateLibrary{});
}

TEST_F(HostConfigRepositoryTest, AcquireDeletesDeadLocksUpToTheLiveOne) {
  struct Lock {
    const char* by;
    std::string expires;
  };
  // The acquisition returns the holder when the room is locked and an empty optional when the
  // caller got the lock. Records are taken in order up to the first live one: those before it are
  // deleted, and an expired one after it stays. An expiry that is empty or cannot be read counts
  // as expired. A live lock of the same owner is reported as held and is not renewed.
  struct Case {
    const char* name;
    std::vector<Lock> locks;
    std::optional<std::string> wantHeldBy;
    std::vector<std::size_t> wantDeleted;  // indexes into locks
  } cases[] = {
      {"no lock", {}, std::nullopt, {}},
      {"expired then live", {{"甲", later(-5)}, {"张三", later(10)}}, "张三", {0}},
      {"live then expired", {{"张三", later(10)}, {"甲", later(-5)}}, "张三", {}},
      {"unreadable and empty expiry", {{"甲", "soon"}, {"乙", ""}}, std::nullopt, {0, 1}},
      {"held by the same owner", {{"李四", later(10)}}, "李四", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::PocketBaseStandIn server;
    std::vector<std::string> ids;
    // Several records of one room: a server without the schema's unique index.
    for (const auto& l : c.locks)
      ids.emplace_back(server
                           .seedAsStored("publish_locks", {{"hotel_id", 1},
                                                           {"room_type_id", 5},
                                                           {"locked_by", l.by},
                                                           {"locked_at", "t"},
                                                           {"expires_at", l.expires}})["id"]
                           .as_string());
    pocketbase::hostConfigRepository s{
        std::make_shared<pocketbase::Client>(server.url(), server.superuserToken())};
    const std::string expiry = later(30);
    auto held = s.AcquirePublishLock(ctx, 1, 5, "李四", expiry);
    ASSERT_TRUE(held.has_value()) << held.error().message();

    // Methods and paths are compared in order, so deleting a lock too many, or creating one while
    // another is live, makes the lists differ.
    std::vector<std::string> want{std::string("GET /api/collections/publish_locks/records")};
    for (std::size_t i : c.wantDeleted)
      want.push_back("DELETE /api/collections/publish_locks/records/" + ids[i]);
    if (c.wantHeldBy) {
      ASSERT_TRUE(held->has_value());
      EXPECT_EQ((*held)->LockedBy, *c.wantHeldBy);
      EXPECT_EQ((*held)->HotelID, 1);
      EXPECT_EQ((*held)->LockedAt, "t");
    } else {
      EXPECT_FALSE(held->has_value());
      want.push_back("POST /api/collections/publish_locks/records");
      // The lock just created is the newest record. Its expiry is the caller's text unchanged,
      // while locked_at is filled in by the repository and only has to parse.
      bj::object created = server.records("publish_locks").back();
      EXPECT_EQ(created.at("locked_by"), "李四");
      EXPECT_EQ(created.at("expires_at"), bj::value(expiry));
      EXPECT_EQ(created.at("room_type_id"), 5);
      EXPECT_TRUE(platform::parseRFC3339(created.at("locked_at").as_string()).has_value());
    }
    std::vector<std::string> got;
    for (const auto& r : server.requests()) got.push_back(r.method + " " + r.path);
    EXPECT_EQ(got, want);
  }
}

TEST_F(HostConfigRepositoryTest, ReleaseDeletesOnlyTheOwnersLock) {
  seed("publish_locks", {{"hotel_id", 1}, {"room_type_id", 5}, {"locked_by", "张三"}});
  // Releasing a lock that someone else holds succeeds without deleting anything, so success does
  // not mean that the room is free.
  ASSERT_TRUE(store.ReleasePublishLock(ctx, 1, 5, "李四").has_value());
  EXPECT_EQ(pb.records("publish_locks").size(), 1u);
  ASSERT_TRUE(store.ReleasePublishLock(ctx, 1, 5, "张三").has_value());
  EXPECT_TRUE(pb.records("publish_locks").empty());

  // If the locks cannot be read, both calls fail. Taking the failure for "no lock" would let two
  // publishers in at once.
  pb.failList("publish_locks", 500);
  EXPECT_FALSE(store.ReleasePublishLock(ctx, 1, 5, "张三").has_value());
  EXPECT_FALSE(store.AcquirePublishLock(ctx, 1, 5, "张三", later(30)).has_value());
}

// Another process creates the lock between this acquisition's read and its create: the unique
// index refuses the create, and the holder is read back and reported.
TEST_F(HostConfigRepositoryTest, AUniqueRefusalOfTheLockCreateReadsAsLocked) {
  seed("publish_locks", {{"hotel_id", 1},
                         {"room_type_id", 5},
                         {"locked_by", "张三"},
                         {"locked_at", "t"},
                         {"expires_at", later(30)}});
  // The first read answers as it would have just before 张三's create.
  pb.answerNext(1, 200, R"({"items":[],"page":1,"perPage":200,"totalItems":0,"totalPages":0})",
                "/api/collections/publish_locks/records");
  auto held = store.AcquirePublishLock(ctx, 1, 5, "李四", later(30));
  // Losing the race is a normal answer that carries the holder, not an error.
  ASSERT_TRUE(held.has_value()) << held.error().message();
  ASSERT_TRUE(held->has_value());
  EXPECT_EQ((*held)->LockedBy, "张三");
  // The refused create is checked for being this acquisition's own (its id read back) before
  // the holder is read.
  auto road = sent();
  ASSERT_EQ(road.size(), 4u);
  // The refused create's id is random, so only the start of this path is checked. The line is then
  // removed so that the other three can be compared exactly.
  EXPECT_EQ(road[2].rfind("GET /api/collections/publish_locks/records/", 0), 0u) << road[2];
  road.erase(road.begin() + 2);
  EXPECT_EQ(road, (std::vector<std::string>{
                      "GET /api/collections/publish_locks/records ? "
                      "hotel_id = 1 && room_type_id = 5",
                      "POST /api/collections/publish_locks/records",
                      "GET /api/collections/publish_locks/records ? "
                      "hotel_id = 1 && room_type_id = 5",
                  }));
  auto locks = pb.records("publish_locks");
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].at("locked_by"), "张三");

  // Any other failure of the create is returned as it is.
  pb.answerNext(1, 200, R"({"items":[],"page":1,"perPage":200,"totalItems":0,"totalPages":0})",
                "/api/collections/publish_locks/records");
  // The two armed answers are used up in order: the empty listing by the first read, the 500 by
  // the create that follows it.
  pb.answerNext(1, 500, "", "/api/collections/publish_locks/records");
  auto failed = store.AcquirePublishLock(ctx, 1, 5, "李四", later(30));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("-> 500"), std::string::npos);
}

}  // namespace
