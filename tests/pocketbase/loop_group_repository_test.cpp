#include "internal/repository/pocketbase/loop_group_repository.h"

#include <gtest/gtest.h>

#include "internal/platform/json.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using support::PocketBaseStandIn;

const std::string kRecords = "/api/collections/system_groups/records";

// Dereferences the result unchecked, so pass only values that can be written as JSON text.
std::string text(const bj::value& v) {
  return *platform::json::toText(v);
}

class LoopGroupRepositoryTest : public ::testing::Test {
 protected:
  std::string seed(bj::object fields) {
    return std::string(pb.seed("system_groups", std::move(fields))["id"].as_string());
  }
  // Loosely typed values, as a server whose collection has other field types holds them.
  std::string seedLoose(bj::object fields) {
    return std::string(pb.seedAsStored("system_groups", std::move(fields))["id"].as_string());
  }

  // Declared before the client, whose initialiser asks it for the address and the token.
  PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::loopGroupRepository groups{client};
  platform::Context ctx;
};

// The second record shows what loose values become: the number 3 is no loop type and reads as
// empty, and neither 1 nor "yes" counts as true. Texts that record lacks, such as en_us, are left
// out of the JSON, while the empty loopType is still written.
TEST_F(LoopGroupRepositoryTest, ListReadsLooseFieldsInServerOrder) {
  std::string a = seed({{"name", "照明"},
                        {"en_us", "Lighting"},
                        {"anchor", "i18n_1"},
                        {"term_id", "t1"},
                        {"loop_type", "DO"},
                        {"published", true},
                        {"enabled", true},
                        {"status", "draft"}});
  std::string b =
      seedLoose({{"name", "门磁"}, {"loop_type", 3}, {"published", 1}, {"enabled", "yes"}});

  auto list = groups.List(ctx);
  ASSERT_TRUE(list.has_value()) << list.error().message();
  EXPECT_EQ(text(platform::json::toValue(*list)),
            R"([{"id":")" + a +
                R"(","name":"照明","enUs":"Lighting","anchor":"i18n_1","termId":"t1",)"
                R"("loopType":"DO","published":true,"enabled":true,"status":"draft"},)"
                R"({"id":")" +
                b + R"(","name":"门磁","loopType":"","published":false,"enabled":false}])");
  ASSERT_EQ(pb.requests().size(), 1u);
  // The one page of up to 1000 records is asked for by @rowid, so the order is the server's own.
  EXPECT_EQ(pb.requests()[0].target(), kRecords + "?page=1&perPage=1000&sort=%40rowid");
}

TEST_F(LoopGroupRepositoryTest, CreateAndUpdateRequests) {
  struct Case {
    std::string name;
    std::string loopType;
    bool update;
    std::string wantBody;
  } cases[] = {
      // Create fills an empty loop type; update sends it as given.
      {"create without loop type", "", false,
       R"({"name":"照明","en_us":"","anchor":"","term_id":"","loop_type":"DO",)"
       R"("published":true,"enabled":false,"status":"draft"})"},
      {"create with loop type", "DI", false,
       R"({"name":"照明","en_us":"","anchor":"","term_id":"","loop_type":"DI",)"
       R"("published":true,"enabled":false,"status":"draft"})"},
      {"update without loop type", "", true,
       R"({"name":"照明","en_us":"","anchor":"","term_id":"","loop_type":"",)"
       R"("published":true,"enabled":false,"status":"draft"})"},
  };
  // Stored with DI, so the update case shows an empty loop type replacing the old value instead of
  // leaving it.
  const std::string existing = seed({{"name", "旧"}, {"loop_type", "DI"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pb.clearRequests();
    domain::LoopGroup g{
        c.update ? existing : "mine", "照明", "", "", "", c.loopType, true, false, "draft"};
    auto stored = c.update ? groups.Update(ctx, g) : groups.Create(ctx, g);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    auto sent = pb.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.update ? "PATCH" : "POST");
    EXPECT_EQ(sent[0].path, c.update ? kRecords + "/" + existing : kRecords);
    // Compared without the id, which the fixed texts of the table cannot name.
    EXPECT_EQ(sent[0].bodyWithoutId(), c.wantBody);
    // The returned group has to carry what was sent, including the DO that create fills in.
    EXPECT_EQ(text(sent[0].json().at("loop_type")), '"' + stored->LoopType + '"');
    if (c.update) {
      EXPECT_EQ(stored->ID, existing);
    } else {
      // The id given by the caller is dropped on create.
      EXPECT_NE(stored->ID, "mine");
    }
  }
  // Update does not look the record up first, so the 404 of the PATCH itself comes back, with no
  // prefix added.
  auto unknown = groups.Update(ctx, {"group-9", "x", "", "", "", "DO", false, false, ""});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "pocketbase: PATCH " + kRecords +
                                           "/group-9 -> 404: " + PocketBaseStandIn::errorBody(404));
}

// Delete looks the record up before removing it. The second call ends at that lookup, whose 404
// becomes ErrLoopGroupNotFound, so the log holds two GETs but one DELETE.
TEST_F(LoopGroupRepositoryTest, DeletingTwiceFailsWithNotFound) {
  std::string id = seed({{"name", "照明"}});
  ASSERT_TRUE(groups.Delete(ctx, id).has_value());
  auto again = groups.Delete(ctx, id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "group: not found: " + id);
  EXPECT_TRUE(again.error().is(pocketbase::ErrLoopGroupNotFound));

  std::vector<std::string> sent;
  for (const auto& r : pb.requests()) sent.push_back(r.method + " " + r.path);
  EXPECT_EQ(sent,
            (std::vector<std::string>{"GET " + kRecords + "/" + id, "DELETE " + kRecords + "/" + id,
                                      "GET " + kRecords + "/" + id}));
}

}  // namespace
