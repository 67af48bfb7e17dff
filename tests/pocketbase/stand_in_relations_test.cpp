// The stand-in's relation fields answer as PocketBase v0.39.11 does (core/field_relation.go
// ValidateValue, core/record_model.go cascadeRecordDelete): the relational model store relies
// on them for all-or-nothing writes and for removing a model's parts.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using pocketbase::batchRequest;
using pocketbase::recordPath;
using pocketbase::recordsPath;

struct StandInRelations : ::testing::Test {
  support::PocketBaseStandIn pb;
  pocketbase::Client client{pb.url(), pb.superuserToken()};
  platform::Context ctx;

  std::string seed(const std::string& collection, bj::object fields) {
    return std::string(pb.seed(collection, std::move(fields)).at("id").as_string());
  }
};

TEST_F(StandInRelations, AValueMustNameARecordOfTheRelatedCollection) {
  auto missing = client.Do(ctx, "POST", recordsPath("device_config_items"),
                           bj::value{{"group_id", "nosuchgroup0000"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(
      missing.error().message().find(R"("group_id":{"code":"validation_missing_rel_records")"),
      std::string::npos)
      << missing.error().message();
  // Another collection's record is no group either.
  const std::string archive = seed("published_xmls", {});
  EXPECT_FALSE(
      client.Do(ctx, "POST", recordsPath("device_config_items"), bj::value{{"group_id", archive}}));
  // Empty is allowed (the field is not required); a list keeps its last id.
  const std::string group = seed("device_config_groups", {});
  auto listed = client.Do(ctx, "POST", recordsPath("device_config_items"),
                          bj::value{{"group_id", bj::array{"", group}}});
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  EXPECT_EQ(listed->at("group_id"), bj::value(group));
  auto empty = client.Do(ctx, "POST", recordsPath("device_config_items"), bj::value{{"seq", 1}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->at("group_id"), bj::value(""));

  // Inside a batch a record may name one created earlier in it (one transaction); a batch
  // whose later request names nothing stores none of it.
  const std::string fresh = "freshgroup00001";
  bj::array ok{
      batchRequest("POST", recordsPath("device_config_groups"), bj::object{{"id", fresh}}),
      batchRequest("POST", recordsPath("device_config_items"), bj::object{{"group_id", fresh}})};
  ASSERT_TRUE(client.Batch(ctx, std::move(ok)).has_value());
  bj::array refused{batchRequest("POST", recordsPath("device_config_groups"),
                                 bj::object{{"id", "othergroup00001"}}),
                    batchRequest("POST", recordsPath("device_config_items"),
                                 bj::object{{"group_id", "nosuchgroup0000"}})};
  EXPECT_FALSE(client.Batch(ctx, std::move(refused)).has_value());
  EXPECT_FALSE(pb.record("device_config_groups", "othergroup00001").has_value());
}

TEST_F(StandInRelations, DeletesCascadeAndEmptyOtherReferences) {
  const std::string archive = seed("published_xmls", {});
  const std::string model = seed("device_models", {{"archive_id", archive}});
  const std::string block = seed("device_nodes_blocks", {{"archive_id", archive}});
  const std::string node = seed("device_nodes", {{"block_id", block}});
  seed("device_node_baseclass_refs", {{"node_id", node}});
  seed("device_node_baseclass_refs", {{"node_id", node}});
  const std::string otherBlock = seed("device_nodes_blocks", {});
  seed("device_nodes", {{"block_id", otherBlock}});

  ASSERT_TRUE(client.Do(ctx, "DELETE", recordPath("published_xmls", archive)).has_value());
  // Three levels down, records whose cascading relation named a deleted record go.
  EXPECT_EQ(pb.records("device_nodes_blocks").size(), 1u);
  EXPECT_EQ(pb.records("device_nodes").size(), 1u);
  EXPECT_TRUE(pb.records("device_node_baseclass_refs").empty());
  // A reference without cascade is emptied, its record kept.
  ASSERT_TRUE(pb.record("device_models", model).has_value());
  EXPECT_EQ(pb.record("device_models", model)->at("archive_id"), bj::value(""));
}

TEST_F(StandInRelations, ARequiredReferenceRefusesTheWholeDelete) {
  // A collection of the operator's own whose relation is required and does not cascade.
  auto defined = client.Do(
      ctx, "POST", "/api/collections",
      bj::parse(R"({"name":"notes","fields":[{"name":"block_id","type":"relation",
          "collectionId":")" +
                std::string(pb.collectionDefinition("device_nodes_blocks")->at("id").as_string()) +
                R"(","maxSelect":1,"required":true,"cascadeDelete":false}]})"));
  ASSERT_TRUE(defined.has_value()) << defined.error().message();
  const std::string archive = seed("published_xmls", {});
  const std::string block = seed("device_nodes_blocks", {{"archive_id", archive}});
  seed("device_nodes", {{"block_id", block}});
  seed("notes", {{"block_id", block}});

  auto refused = client.Do(ctx, "DELETE", recordPath("published_xmls", archive));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find(" -> 400: "), std::string::npos);
  // One transaction: the archive and everything the cascade reached are still there.
  EXPECT_TRUE(pb.record("published_xmls", archive).has_value());
  EXPECT_EQ(pb.records("device_nodes_blocks").size(), 1u);
  EXPECT_EQ(pb.records("device_nodes").size(), 1u);

  // A relation to a collection that does not exist is refused (checkCollectionId).
  EXPECT_FALSE(client.Do(ctx, "POST", "/api/collections",
                         bj::parse(R"({"name":"bad","fields":[{"name":"x","type":"relation",
                             "collectionId":"pbc_nosuch","maxSelect":1}]})")));
}

}  // namespace
