#include "internal/repository/pocketbase/model_repository.h"

#include <gtest/gtest.h>

#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

// All models made here share the anchor "i18n_1" and version 1; the keyword search, the status
// test and the condition lookup below depend on those values.
domain::DeviceModel model(const char* name, const char* type, const char* status) {
  domain::DeviceModel m;
  m.ModelName = std::vector<std::string>{name, "i18n_1"};
  m.Remark = std::vector<std::string>{"备注", ""};
  m.ModelType = type;
  m.Status = status;
  m.Version = 1;
  m.ContentJSON = bj::object{{"DeviceModeInfo", bj::object{{"Name", name}}}};
  return m;
}

// A found model as its JSON text, "none" for none.
std::string modelText(const std::optional<domain::DeviceModel>& m) {
  // A fixed word for no model lets two lookups be compared as texts even when neither finds
  // anything.
  if (!m) return "none";
  auto text = platform::json::toText(domain::toJson(*m));
  return text.value_or("unwritable");
}

class ModelRepositoryTest : public ::testing::Test {
 protected:
  // Goes through Create and so adds a POST to the request log. A failed create gives an empty id.
  std::string seed(const domain::DeviceModel& m) {
    auto stored = models.Create(ctx, m);
    EXPECT_TRUE(stored.has_value());
    return stored ? stored->ModelID : "";
  }
  static std::vector<std::string> ids(const std::vector<domain::DeviceModel>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.ModelID);
    return out;
  }

  // Built first, as the client below needs its address and token.
  support::PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::modelRepository models{client};
  platform::Context ctx;
};

TEST_F(ModelRepositoryTest, CreateWritesTheFieldsAndReadsTheRecordBack) {
  domain::DeviceModel m = model("主机", "host", "active");
  // Has to be replaced by the id of the stored record.
  m.ModelID = "ignored";
  m.GroupID = "g1";
  m.UsageConditions = bj::object{{"room", "any"}};
  auto stored = models.Create(ctx, m);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method + " " + sent[0].path, "POST /api/collections/models/records");
  // The id closes the body and equals the one returned, so the record is stored under the id that
  // was sent. Metadata that was not set goes out as null instead of being left out.
  EXPECT_EQ(sent[0].body,
            R"({"model_name":["主机","i18n_1"],"remark":["备注",""],"model_type":"host",)"
            R"("group_id":"g1","version":1,"status":"active",)"
            R"("content_json":{"DeviceModeInfo":{"Name":"主机"}},)"
            R"("usage_conditions":{"room":"any"},"metadata":null,"id":")" +
                stored->ModelID + R"("})");

  EXPECT_EQ(stored->ModelID.size(), 15u);
  EXPECT_FALSE(stored->UpdatedAt.empty());
  // Id and update time are known only after storing; everything else has to come back as it was
  // given.
  domain::DeviceModel want = m;
  want.ModelID = stored->ModelID;
  want.UpdatedAt = stored->UpdatedAt;
  EXPECT_EQ(toJson(*stored), toJson(want));

  auto got = models.GetByID(ctx, stored->ModelID);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(toJson(*got), toJson(want));
  EXPECT_EQ(pb.requests().back().target(), "/api/collections/models/records/" + stored->ModelID);
}

// Converts records directly, without a request. JSON kept as text is parsed, so "{"a":[1]}"
// becomes an object, while text that is not JSON gives null. A list of names drops what is not a
// string, [a,1,b] becoming [a,b], and an array where an object belongs reads as null. A version of
// 2.9 is cut to 2.
TEST_F(ModelRepositoryTest, RecordsWithLooseFields) {
  struct Case {
    const char* name;
    bj::object record;
    std::string wantJson;
  } cases[] = {
      {"content kept as JSON text",
       {{"id", "m1"},
        {"model_name", R"(["灯","i18n_2"])"},
        {"content_json", R"({"a":[1]})"},
        {"metadata", R"({"k":"v"})"},
        {"version", 2.9},
        {"updated", "u"}},
       R"({"modelId":"m1","modelName":["灯","i18n_2"],"remark":null,"modelType":"","version":2,)"
       R"("status":"","contentJson":{"a":[1]},"usageConditions":null,"updatedAt":"u",)"
       R"("metadata":{"k":"v"}})"},
      {"wrong types read as empty",
       {{"id", "m2"},
        {"model_name", bj::array{"a", 1, "b"}},
        {"model_type", 3},
        {"status", true},
        {"content_json", "not json"},
        {"usage_conditions", bj::array{}},
        {"group_id", 7}},
       R"({"modelId":"m2","modelName":["a","b"],"remark":null,"modelType":"","version":0,)"
       R"("status":"","contentJson":null,"usageConditions":null,"updatedAt":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = platform::json::toText(toJson(pocketbase::toModel(c.record)));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.wantJson);
  }
}

// Type and status go into the server's filter, always type first, while the keyword and the page
// are applied to the answer.
TEST_F(ModelRepositoryTest, ListFiltersTypeAndStatusOnTheServerThenKeywordAndPage) {
  std::string h1 = seed(model("主机 A", "host", "active"));
  std::string p1 = seed(model("面板", "peripheral", "active"));
  std::string h2 = seed(model("主机 B", "host", "draft"));
  std::string h3 = seed(model("主机 C", "host", "active"));
  struct Case {
    const char* name;
    domain::ModelFilter filter;
    std::string wantFilter;
    std::vector<std::string> want;
    // Counts the matches before paging: page 2 of size 2 over three hosts holds one model, yet the
    // total stays 3. The keyword is different, as it reduces the total as well. A status that
    // contains double quotes is put in single quotes, so it stays one value in the filter and
    // matches nothing.
    std::int64_t wantTotal;
  } cases[] = {
      {"no filter", {}, "", {h1, p1, h2, h3}, 4},
      {"type", {.Type = "host"}, "model_type = \"host\"", {h1, h2, h3}, 3},
      {"status", {.Status = "active"}, "status = \"active\"", {h1, p1, h3}, 3},
      {"type first, then status",
       {.Type = "host", .Status = "active"},
       "model_type = \"host\" && status = \"active\"",
       {h1, h3},
       2},
      {"keyword, any case and trimmed", {.Keyword = " C I18N_1 "}, "", {h3}, 1},
      {"page", {.Type = "host", .Page = 2, .PageSize = 2}, "model_type = \"host\"", {h3}, 3},
      {"quoted status", {.Status = "a\" || status != \""}, "status = 'a\" || status != \"'", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pb.clearRequests();
    auto page = models.List(ctx, c.filter);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(ids(page->Items), c.want);
    EXPECT_EQ(page->Total, c.wantTotal);
    // Exactly one request, also for the second page, as the paging happens after the records have
    // arrived.
    ASSERT_EQ(pb.requests().size(), 1u);
    // Empty for the keyword case, which shows that the keyword is not sent.
    EXPECT_EQ(pb.requests()[0].param("filter"), c.wantFilter);
  }
}

TEST_F(ModelRepositoryTest, UpdateStoresTheGivenVersionPlusOne) {
  domain::DeviceModel m = model("主机", "host", "active");
  // Differs from all the versions given below, so that a result counted from the stored version
  // would be noticed.
  m.Version = 5;
  std::string id = seed(m);
  struct Case {
    // The stored version is not consulted: the first case gives 0 and stores 1 although the record
    // had 5, and the second gives 3 and stores 4 although it then had 1.
    std::int64_t given, want;
  } cases[] = {{0, 1}, {3, 4}, {9, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    domain::DeviceModel changed = model("主机2", "host", "draft");
    changed.ModelID = id;
    changed.Version = c.given;
    auto stored = models.Update(ctx, changed);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    EXPECT_EQ(stored->Version, c.want);
    EXPECT_EQ(stored->Status, "draft");
    EXPECT_EQ(pb.requests().back().method + " " + pb.requests().back().path,
              "PATCH /api/collections/models/records/" + id);
    // Reads the record itself, since the returned model alone would not show what was stored.
    EXPECT_EQ(pb.record("models", id)->at("version"), c.want);
  }
  // The client's message for the refused PATCH comes back without a prefix.
  domain::DeviceModel unknown = model("x", "host", "");
  unknown.ModelID = "nope";
  auto missing = models.Update(ctx, unknown);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "pocketbase: PATCH /api/collections/models/records/nope -> 404: " +
                support::PocketBaseStandIn::errorBody(404));
}

TEST_F(ModelRepositoryTest, SetStatusSendsOnlyTheStatusAndDeleteRemoves) {
  std::string id = seed(model("主机", "host", "active"));
  // Drops the POST made by seed, so that the first logged request below is the one from SetStatus.
  pb.clearRequests();
  ASSERT_TRUE(models.SetStatus(ctx, id, "archived").has_value());
  EXPECT_EQ(pb.requests()[0].body, R"({"status":"archived"})");
  EXPECT_EQ(pb.record("models", id)->at("status"), "archived");
  // A change of status does not count the version up, unlike Update.
  EXPECT_EQ(pb.record("models", id)->at("version"), 1);

  ASSERT_TRUE(models.Delete(ctx, id).has_value());
  EXPECT_FALSE(pb.record("models", id).has_value());
  // With the record gone, all three calls by id have to report an error instead of passing
  // quietly.
  EXPECT_FALSE(models.Delete(ctx, id).has_value());
  EXPECT_FALSE(models.SetStatus(ctx, id, "x").has_value());
  EXPECT_FALSE(models.GetByID(ctx, id).has_value());
}

}  // namespace

namespace {

// The condition model of a compile comes from one page of condition models, and is the one
// the listing of that page gives.
TEST_F(ModelRepositoryTest, ConditionModelFromOnePageOfConditionModels) {
  // Of the three models named 甲, one is a host, one an active condition and one an archived
  // condition; the active condition, which was also added before the archived one, has to be
  // found.
  seed(model("甲", "host", "active"));
  std::string first = seed(model("甲", "condition", "active"));
  seed(model("甲", "condition", "archived"));
  std::string other = seed(model("乙", "condition", "active"));
  struct Case {
    std::string name;
    std::string want;  // empty: none
  } cases[] = {{"甲", first}, {"乙", other}, {"丙", ""}, {"i18n_1", ""}};
  // The last two names find nothing. "i18n_1" is the anchor of every model here, so the lookup
  // compares the name and not its anchor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The qualified call runs the base class version instead of the override, to serve as the
    // reference for the result.
    auto listed = models.repository::ModelRepository::FindConditionModel(ctx, c.name);
    // The base class version has sent its own requests, which must not count for the override.
    pb.clearRequests();
    auto found = models.FindConditionModel(ctx, c.name);
    ASSERT_TRUE(found && listed);
    EXPECT_EQ(modelText(*found), modelText(*listed));
    EXPECT_EQ(*found ? (*found)->ModelID : "", c.want);
    ASSERT_EQ(pb.requests().size(), 1u);
    // The filter decodes to model_type = "condition". Neither the name nor the status is part of
    // it, so choosing among the up to 200 records is done after they arrive.
    EXPECT_EQ(pb.requests()[0].target(),
              "/api/collections/models/records?filter=model_type+%3D+%22condition%22&page=1&"
              "perPage=200&sort=%40rowid");
  }
}

}  // namespace
