#include "internal/repository/pocketbase/block_type_repository.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "internal/platform/json.h"
#include "internal/service/block_type_service.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using support::PocketBaseStandIn;

const std::string kRecords = "/api/collections/block_types/records";

// Renders a JSON value as text, so that a whole listing can be compared as one string, key order
// included. The result is dereferenced unchecked, so it must be given a value that can be
// rendered.
std::string text(const bj::value& v) {
  return *platform::json::toText(v);
}

class BlockTypeRepositoryTest : public ::testing::Test {
 protected:
  std::string seed(bj::object fields) {
    return std::string(pb.seed("block_types", std::move(fields))["id"].as_string());
  }
  // Loosely typed values, as a server whose collection has other field types holds them.
  std::string seedLoose(bj::object fields) {
    return std::string(pb.seedAsStored("block_types", std::move(fields))["id"].as_string());
  }
  // "METHOD target body" of each request, without the id a create carries.
  std::vector<std::string> sent() {
    // Reading also empties the log, so each call reports what was sent since the previous one.
    // Seeding does not show up here, as it does not travel through the client.
    std::vector<std::string> out;
    for (const auto& r : pb.requests())
      out.push_back(r.method + " " + r.target() + " " + r.bodyWithoutId());
    pb.clearRequests();
    return out;
  }

  PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::blockTypeRepository types{client};
  platform::Context ctx;
};

TEST_F(BlockTypeRepositoryTest, ListBySortOrderThenCode) {
  // Seeded out of order on purpose. By sort order the expected sequence is the odd record (0),
  // then codes 3 and 9 (both 2), then code 1 (5); the tie at 2 is broken by the lower code.
  std::string c9 = seed({{"code", 9}, {"name", "九"}, {"sort_order", 2}, {"enabled", true}});
  std::string c3 = seed({{"code", 3.0}, {"name", "三"}, {"en_us", "Three"}, {"sort_order", 2}});
  // A fractional sort order is cut, not rounded, so 5.9 reads as 5. The text "true" is not a
  // boolean and reads as false.
  std::string c1 = seedLoose({{"code", 1}, {"sort_order", 5.9}, {"enabled", "true"}});
  // Values of the wrong type read as the field's zero value instead of failing the listing: code
  // "4" becomes 0 and name 4 becomes an empty string. The missing sort order is 0 too, which puts
  // this record first.
  std::string odd = seedLoose({{"code", "4"}, {"name", 4}});

  auto list = types.List(ctx);
  ASSERT_TRUE(list.has_value()) << list.error().message();
  EXPECT_EQ(
      text(platform::json::toValue(*list)),
      R"([{"id":")" + odd + R"(","code":0,"name":"","enUs":"","enabled":false,"sortOrder":0},)" +
          R"({"id":")" + c3 +
          R"(","code":3,"name":"三","enUs":"Three","enabled":false,"sortOrder":2},)" +
          R"({"id":")" + c9 + R"(","code":9,"name":"九","enUs":"","enabled":true,"sortOrder":2},)" +
          R"({"id":")" + c1 + R"(","code":1,"name":"","enUs":"","enabled":false,"sortOrder":5}])");
  // The server is asked for insertion order (%40rowid is the encoded @rowid), so the order by sort
  // order and code checked above is made on the client's side. The trailing space is the separator
  // before an empty body.
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"GET " + kRecords + "?page=1&perPage=1000&sort=%40rowid "}));
}

TEST_F(BlockTypeRepositoryTest, CreateUpdateDeleteRequests) {
  // The given ID is ignored and the record gets another one. A sort order of 0 counts as unset on
  // create and takes the code, here 7.
  auto created = types.Create(ctx, {"bt-1", 7, "定时任务", "Timer", true, 0});
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ(created->SortOrder, 7);
  EXPECT_NE(created->ID, "bt-1");
  const std::string id = created->ID;

  // Update differs from create here: a sort order of 0 is written as 0 and does not turn into the
  // code 8.
  auto updated = types.Update(ctx, {id, 8, "", "", false, 0});
  ASSERT_TRUE(updated.has_value()) << updated.error().message();
  EXPECT_EQ(*updated, (domain::BlockType{id, 8, "", "", false, 0}));
  ASSERT_TRUE(types.Delete(ctx, id).has_value());

  // The record is gone by now, so the same id serves as an unknown one. Neither call may report
  // success for a record that does not exist.
  auto unknownUpdate = types.Update(ctx, {id, 8, "", "", false, 0});
  auto unknownDelete = types.Delete(ctx, id);
  ASSERT_FALSE(unknownUpdate.has_value());
  ASSERT_FALSE(unknownDelete.has_value());
  EXPECT_EQ(unknownDelete.error().message(), "pocketbase: DELETE " + kRecords + "/" + id +
                                                 " -> 404: " + PocketBaseStandIn::errorBody(404));

  // Five calls give five requests: update and delete do not look the record up first, and a 404 is
  // not tried again. The sort order is 7 in the POST but 0 in the PATCH.
  EXPECT_EQ(
      sent(),
      (std::vector<std::string>{
          "POST " + kRecords +
              R"( {"code":7,"name":"定时任务","en_us":"Timer","enabled":true,"sort_order":7})",
          "PATCH " + kRecords + "/" + id +
              R"( {"code":8,"name":"","en_us":"","enabled":false,"sort_order":0})",
          "DELETE " + kRecords + "/" + id + " ",
          "PATCH " + kRecords + "/" + id +
              R"( {"code":8,"name":"","en_us":"","enabled":false,"sort_order":0})",
          "DELETE " + kRecords + "/" + id + " ",
      }));
}

TEST_F(BlockTypeRepositoryTest, UpsertByCode) {
  // Two records share code 1, a state the repository has to cope with. The upsert must change the
  // one stored first and leave the duplicate alone, which the PATCH target in the cases below
  // proves.
  const std::string existing = seed({{"code", 1}, {"name", "配置信息"}, {"sort_order", 1}});
  seed({{"code", 1}, {"name", "重复"}, {"sort_order", 9}});
  // The filter is form encoded: "code = " becomes code+%3D+, and the code's digits follow
  // directly, with a minus sign for negative codes.
  const std::string query = "GET " + kRecords + "?filter=code+%3D+";
  struct Case {
    std::string name;
    domain::BlockType in;
    bool wantExisting;  // the first record with the code keeps its id
    std::vector<std::string> wantSent;
  } cases[] = {
      {"existing code, sort order 0 becomes the code",
       {"x", 1, "配置", "", true, 0},
       true,
       {query + "1&page=1&perPage=1000 ",
        "PATCH " + kRecords + "/" + existing +
            R"( {"code":1,"name":"配置","en_us":"","enabled":true,"sort_order":1})"}},
      {"existing code, sort order kept",
       {"", 1, "配置", "", false, 4},
       true,
       {query + "1&page=1&perPage=1000 ",
        "PATCH " + kRecords + "/" + existing +
            R"( {"code":1,"name":"配置","en_us":"","enabled":false,"sort_order":4})"}},
      {"new negative code",
       {"bt-9", -2, "负", "", false, 0},
       false,
       {query + "-2&page=1&perPage=1000 ",
        "POST " + kRecords +
            R"( {"code":-2,"name":"负","en_us":"","enabled":false,"sort_order":-2})"}},
  };
  // Each case expects exactly one lookup followed by one write: a PATCH when the code is found, a
  // POST otherwise. As with create, a sort order of 0 becomes the code, even when that is -2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = types.UpsertByCode(ctx, c.in);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    if (c.wantExisting) {
      EXPECT_EQ(stored->ID, existing);
    } else {
      // The caller's ID "bt-9" is not used for the new record, just as in create.
      EXPECT_NE(stored->ID, c.in.ID);
    }
    EXPECT_EQ(sent(), c.wantSent);
  }

  // With the lookup failing, the upsert cannot know whether code 5 exists. It must return the
  // error and write nothing, since a blind create could store the code twice.
  pb.failList("block_types", 500);
  auto failed = types.UpsertByCode(ctx, {"", 5, "", "", false, 0});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "pocketbase: GET " + kRecords +
                                          "?filter=code+%3D+5&page=1&perPage=1000 -> 500: " +
                                          PocketBaseStandIn::errorBody(500));
  // Two seeded records plus the one created for code -2; the failed upsert of code 5 added none.
  EXPECT_EQ(pb.records("block_types").size(), 3u);
}

// An import is one batch: entries whose code is stored change that record, new codes get a
// record (a code given twice: the later entry wins), and a failure stores none of them.
TEST_F(BlockTypeRepositoryTest, ImportIsOneBatchAllOrNothing) {
  const std::string two = seed({{"code", 2}, {"name", "旧二"}, {"sort_order", 2}});
  service::BlockTypeService service(std::make_shared<pocketbase::blockTypeRepository>(client));
  // Covers the kinds of entry together: code 1 is new, code 2 is stored already, and code 3 is new
  // but given twice with different names and sort orders.
  const std::vector<domain::BlockType> items = {{"", 1, "一", "", true, 0},
                                                {"", 2, "二", "", true, 0},
                                                {"", 3, "三", "", true, 0},
                                                {"", 3, "三三", "", false, 9}};
  // The fault is tied to the batch path, so the reads before it succeed and the import fails at
  // the moment it writes.
  pb.answerNext(1, 500, "", "/api/batch");
  auto failed = service.Import(ctx, items);
  EXPECT_EQ(failed.Imported, 0);
  ASSERT_FALSE(failed.Status.has_value());
  EXPECT_TRUE(failed.Status.error().message().starts_with("pocketbase: POST /api/batch -> 500: "));
  // Neither the new codes nor the change to code 2 may survive the failed batch, hence the count
  // and the old name are both checked.
  ASSERT_EQ(pb.records("block_types").size(), 1u);
  EXPECT_EQ(pb.records("block_types")[0].at("name"), "旧二");

  // Drops the requests of the failed import, so that the count below covers the second import
  // alone.
  pb.clearRequests();
  auto done = service.Import(ctx, items);
  ASSERT_TRUE(done.Status.has_value()) << done.Status.error().message();
  // The count is of entries taken in, not of records: four entries leave three records, because
  // code 3 appears twice.
  EXPECT_EQ(done.Imported, 4);
  auto requests = pb.requests();
  ASSERT_EQ(requests.size(),
            3u);  // the catalogue read twice (before and under the locks), one batch
  EXPECT_EQ(requests[2].path, "/api/batch");
  auto stored = pb.records("block_types");
  ASSERT_EQ(stored.size(), 3u);
  // The seeded record keeps its place and its id, which shows that code 2 was changed in place and
  // not deleted and created again.
  EXPECT_EQ(stored[0].at("id"), bj::value(two));
  EXPECT_EQ(stored[0].at("name"), "二");
  EXPECT_EQ(stored[1].at("code"), 1);
  // The sort order fallback holds for imports as well: entry 1 came with 0 and is stored with its
  // code.
  EXPECT_EQ(stored[1].at("sort_order"), 1);
  // The second entry for code 3 replaces the first entirely, taking its name and its sort order of
  // 9.
  EXPECT_EQ(stored[2].at("name"), "三三");
  EXPECT_EQ(stored[2].at("sort_order"), 9);

  // A code another writer creates after the unit read the catalogue fails the unit.
  auto raced = types.Batch(ctx, [&](repository::BlockTypeRepository& tx) -> platform::Status {
    // Inside the unit an upsert is only planned: it succeeds here because code 7 is not stored at
    // the time of the read, and nothing has been written yet.
    auto planned = tx.UpsertByCode(ctx, {"", 7, "七", "", true, 0});
    if (!planned) return std::unexpected(planned.error());
    // Plays the other writer by storing code 7 after the plan was made and before the unit is
    // sent. The callback then returns success, so the error below must come from Batch itself.
    pb.seed("block_types", {{"code", 7}, {"name", "别处"}});
    return {};
  });
  ASSERT_FALSE(raced.has_value());
  EXPECT_EQ(raced.error().message(),
            "block_type: code 7 was changed by another writer during the import");
  // Three records from the import plus the other writer's; the planned record for code 7 was not
  // added beside it.
  EXPECT_EQ(pb.records("block_types").size(), 4u);
}

// A fault at each request of an import in turn: the import fails and the catalogue is as it
// was, no code stored twice.
TEST_F(BlockTypeRepositoryTest, ImportWithAFaultAtEachStepStoresNothing) {
  seed({{"code", 2}, {"name", "旧二"}});
  service::BlockTypeService service(std::make_shared<pocketbase::blockTypeRepository>(client));
  const std::vector<domain::BlockType> items = {{"", 2, "二", "", true, 0},
                                                {"", 3, "三", "", true, 0}};
  // A faultless import is run first just to learn how many requests one takes, so the loop below
  // follows the implementation if that number changes.
  pb.clearRequests();
  ASSERT_TRUE(service.Import(ctx, items).Status.has_value());
  const std::size_t steps = pb.requests().size();
  // Clears the catalogue through the API, so that each round can start from the same single seeded
  // record.
  auto stored = pb.records("block_types");
  for (const auto& r : stored)
    ASSERT_TRUE(client->Do(ctx, "DELETE", kRecords + "/" + std::string(r.at("id").as_string())));
  for (std::size_t k = 0; k < steps; ++k) {
    SCOPED_TRACE(k);
    seed({{"code", 2}, {"name", "旧二"}});
    // Lets k requests through and fails the one after them: k = 0 hits the first read, and k =
    // steps - 1 hits the last request of the import.
    pb.answerAfter(static_cast<int>(k), 500);
    auto failed = service.Import(ctx, items);
    EXPECT_FALSE(failed.Status.has_value());
    EXPECT_EQ(failed.Imported, 0);
    auto now = pb.records("block_types");
    // One record under its old name means that code 2 was not changed, code 3 was not created and
    // nothing was stored twice.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].at("name"), "旧二");
    ASSERT_TRUE(
        client->Do(ctx, "DELETE", kRecords + "/" + std::string(now[0].at("id").as_string())));
  }
}

// An import whose batch loses its answer, dropped before PocketBase applies it or after: it
// answers success only when its changes are stored, and otherwise leaves the catalogue as it
// was. An import of changes only is settled by sending them again (stored either way); one
// with a new code by reading that record back.
TEST_F(BlockTypeRepositoryTest, ImportWhoseAnswerIsLostAnswersWhatWasStored) {
  service::BlockTypeService service(std::make_shared<pocketbase::blockTypeRepository>(client));
  // Code 2 is seeded before each case, so this list holds changes only, while the next one adds
  // code 3, which needs a new record.
  const std::vector<domain::BlockType> changes = {{"", 2, "二", "", true, 0}};
  const std::vector<domain::BlockType> withNew = {{"", 2, "二", "", true, 0},
                                                  {"", 3, "三", "", true, 0}};
  struct Case {
    const char* name;
    // A reference to one of the lists above, which therefore have to outlive the cases.
    const std::vector<domain::BlockType>& items;
    PocketBaseStandIn::Drop when;
    // Doubles as the expected status: success must be reported exactly when the changes are in the
    // catalogue.
    bool stored;
  } cases[] = {
      {"changes only, dropped before", changes, PocketBaseStandIn::Drop::BeforeApplying, true},
      {"changes only, dropped after", changes, PocketBaseStandIn::Drop::AfterApplying, true},
      {"a new code, dropped before", withNew, PocketBaseStandIn::Drop::BeforeApplying, false},
      {"a new code, dropped after", withNew, PocketBaseStandIn::Drop::AfterApplying, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left, so that code 2 is again the sole record and the first
    // one listed.
    for (const auto& r : pb.records("block_types"))
      ASSERT_TRUE(client->Do(ctx, "DELETE", kRecords + "/" + std::string(r.at("id").as_string())));
    seed({{"code", 2}, {"name", "旧二"}});
    pb.dropNext(1, c.when, "/api/batch");
    auto imported = service.Import(ctx, c.items);
    EXPECT_EQ(imported.Status.has_value(), c.stored);
    auto now = pb.records("block_types");
    // When stored, the record count equals the item count, since code 2 reuses the seeded record:
    // 1 for changes alone, 2 with the new code. Otherwise just the seed remains.
    ASSERT_EQ(now.size(), c.stored ? c.items.size() : 1u);
    EXPECT_EQ(now[0].at("name"), c.stored ? "二" : "旧二");
  }
}

// Concurrent imports of one new code create it once.
TEST_F(BlockTypeRepositoryTest, ConcurrentUpsertsOfOneCodeCreateOneRecord) {
  // The delay stretches the gap between looking a code up and creating it. Without it the threads
  // might run one after another and the test would pass even with no locking.
  pb.setDelay(std::chrono::milliseconds(5));
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      // The names differ by thread but the code does not, so one call has to create the record and
      // the others must find it. Which name ends up stored is left open.
      auto stored = types.UpsertByCode(ctx, {"", 42, "名" + std::to_string(i), "", true, 0});
      EXPECT_TRUE(stored.has_value());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(pb.records("block_types").size(), 1u);
}

}  // namespace
