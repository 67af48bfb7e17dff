// Provisioning brings a PocketBase server up to the bundled schema: it creates what is
// missing, never deletes or retypes, and a second run finds nothing to do.

#include "internal/repository/pocketbase/provision.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support/child_process.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using support::PocketBaseStandIn;

constexpr char kEmail[] = "root@example.com";
constexpr char kPassword[] = "secret-pass";

// A parse failure is recorded but does not end the test, because ASSERT macros cannot be used in a
// function that returns a value. The empty vector returned then keeps callers from dereferencing
// an error.
std::vector<pocketbase::SchemaCollection> schema() {
  auto s = pocketbase::parseSchema(pocketbase::bundledSchemaText());
  EXPECT_TRUE(s.has_value()) << s.error().message();
  return s ? *s : std::vector<pocketbase::SchemaCollection>{};
}

// A stand-in with no collections and the superuser the command logs in as.
struct Empty : ::testing::Test {
  // Declared before client, because members are initialised in this order and client is built from
  // pb.url().
  PocketBaseStandIn pb{PocketBaseStandIn::Start::NoCollections};
  // Starts with an empty token; SetUp puts in the superuser's one before a test body runs.
  pocketbase::Client client{pb.url(), ""};
  platform::Context ctx;

  // The superuser has to exist before the login request. A failed ASSERT here makes gtest skip the
  // test body, so no test goes on without a token.
  void SetUp() override {
    pb.setSuperuser(kEmail, kPassword);
    auto login = client.Do(ctx, "POST", "/api/collections/_superusers/auth-with-password",
                           bj::value{{"identity", kEmail}, {"password", kPassword}});
    ASSERT_TRUE(login.has_value());
    client.SetToken(std::string(login->at("token").as_string()));
  }

  // Reads collections and settings from the server anew on each call and compares them with the
  // bundled schema. Calling it after applyProvision therefore checks what the server really holds,
  // not what the earlier plan promised. A failed read is recorded and replaced by an empty value
  // so the function can still return a plan.
  pocketbase::ProvisionPlan plan() {
    auto server = pocketbase::fetchCollections(client, ctx);
    EXPECT_TRUE(server.has_value()) << server.error().message();
    auto settings = pocketbase::fetchSettings(client, ctx);
    EXPECT_TRUE(settings.has_value()) << settings.error().message();
    auto p = pocketbase::planProvision(schema(), server ? *server : std::vector<bj::object>{},
                                       settings.value_or(bj::object{}));
    EXPECT_TRUE(p.has_value()) << p.error().message();
    return p ? *p : pocketbase::ProvisionPlan{};
  }

  // Creates a collection on the server through the collections API.
  void define(const std::string& json) {
    auto r = client.Do(ctx, "POST", "/api/collections", bj::parse(json));
    // A fatal failure here returns only from define; the calling test carries on, already marked
    // as failed.
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }

  // Runs `server provision-pocketbase args...` against the stand-in.
  int runCommand(const std::vector<std::string>& args, std::string& output,
                 const std::string& url = {}, const std::string& password = kPassword) {
    std::vector<std::string> all{"provision-pocketbase"};
    all.insert(all.end(), args.begin(), args.end());
    support::ChildProcess p(SERVER_BINARY, all,
                            {{"PB_URL", url.empty() ? pb.url() : url},
                             {"PB_ADMIN_EMAIL", kEmail},
                             {"PB_ADMIN_PASSWORD", password}},
                            "/tmp");
    // Output is read after the exit so that the final lines, which the tests look for, are
    // included. It replaces whatever the caller's string held, so one string can serve several
    // runs.
    int status = p.waitForExit();
    output = p.output();
    return status;
  }
};

TEST_F(Empty, FromEmptyEveryCollectionIsCreatedAndASecondRunFindsNothing) {
  auto first = plan();
  // One change per schema collection. The batch settings are not counted among the changes, but
  // describe() lists them as its last line.
  EXPECT_EQ(first.changes.size(), schema().size());
  EXPECT_TRUE(first.conflicts.empty());
  EXPECT_EQ(first.describe().back(),
            "enable batch requests (at most 200 requests, 10 s and 134217728 bytes each)");
  ASSERT_TRUE(pocketbase::applyProvision(client, ctx, first).has_value());
  auto settings = client.Do(ctx, "GET", "/api/settings");
  ASSERT_TRUE(settings.has_value());
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(bj::serialize(settings->at("batch")),
            R"({"enabled":true,"maxBodySize":134217728,"maxRequests":200,"timeout":10})");

  std::vector<std::string> want;
  for (const auto& c : schema()) want.push_back(c.name);
  // Vector equality checks names, number and order at once: nothing missing, nothing extra.
  EXPECT_EQ(pb.collectionNames(), want);
  EXPECT_TRUE(plan().nothingToDo());

  // The stores' collections now behave as the schema says: a second lock of a room is refused.
  pb.seed("publish_locks", {{"hotel_id", 1}, {"room_type_id", 2}, {"locked_by", "a"}});
  // Differs from the seeded lock only in locked_by, so the refusal can come only from the pair of
  // hotel_id and room_type_id.
  auto second = client.Do(ctx, "POST", "/api/collections/publish_locks/records",
                          bj::value{{"hotel_id", 1}, {"room_type_id", 2}, {"locked_by", "b"}});
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().message().find("validation_not_unique"), std::string::npos);
}

TEST_F(Empty, HalfProvisionedGetsOnlyWhatIsMissingAndKeepsEverythingElse) {
  // hotels: one schema field, one field of the operator's own, no index.
  define(R"({"name":"hotels","fields":[{"name":"hotel_id","type":"number"},
            {"name":"notes","type":"text"}],"indexes":[]})");
  pb.seed("hotels", {{"hotel_id", 7}, {"notes", "keep me"}});
  // i18n_sync_state: complete already.
  for (const auto& c : schema()) {
    // Defined from the schema's own definition, so the plan should find no difference and leave
    // this collection out.
    if (c.name == "i18n_sync_state") define(bj::serialize(c.definition));
  }

  auto p = plan();
  std::vector<std::string> lines = p.describe();
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("add field hotels.hotel_name (text)"));
  EXPECT_TRUE(has("add field hotels.created (autodate)"));
  EXPECT_TRUE(
      has("add index to hotels: CREATE INDEX `idx_hotels_hotel_id` ON `hotels` (`hotel_id`)"));
  // A field that is already there with the right type must not be listed again.
  EXPECT_FALSE(has("add field hotels.hotel_id (number)"));
  for (const auto& c : p.changes) EXPECT_NE(c.collection, "i18n_sync_state");
  // Only i18n_sync_state drops out. The hotels collection still counts as one change, although it
  // gains several fields and an index.
  EXPECT_EQ(p.changes.size(), schema().size() - 1);
  ASSERT_TRUE(pocketbase::applyProvision(client, ctx, p).has_value());

  auto hotels = pb.records("hotels");
  ASSERT_EQ(hotels.size(), 1u);
  EXPECT_EQ(hotels[0].at("hotel_id"), 7);
  EXPECT_EQ(hotels[0].at("notes"), "keep me");  // never deleted
  // The record was stored before this field existed, so it reads as the empty text.
  EXPECT_EQ(hotels[0].at("hotel_name"), "");
  EXPECT_TRUE(plan().nothingToDo());
}

TEST_F(Empty, ATypeConflictIsReportedAndNothingIsRetyped) {
  // The schema wants a number for code, so this one field is enough to cause a conflict.
  define(R"({"name":"block_types","fields":[{"name":"code","type":"text"}]})");
  auto p = plan();
  ASSERT_EQ(p.conflicts.size(), 1u);
  EXPECT_EQ(p.conflicts[0], "block_types.code: the server has type text, the schema wants number");

  std::string out;
  // The same conflict through the command: it exits with 1 and applies nothing at all.
  EXPECT_EQ(runCommand({}, out), 1);
  EXPECT_NE(out.find("conflict: block_types.code: the server has type text"), std::string::npos)
      << out;
  EXPECT_NE(out.find("nothing changed"), std::string::npos) << out;
  // The collections that are merely missing were not created either: one conflict holds back the
  // whole run, not just the collection it concerns.
  EXPECT_EQ(pb.collectionNames(), std::vector<std::string>{"block_types"});
}

// A limit lower than the schema's is raised in place (the field keeps its id and values); a
// higher one is kept. PocketBase's value for 0 counts: 5000 characters of text.
TEST_F(Empty, LowerSizeLimitsAreRaisedAndReported) {
  // Three cases side by side: message has an effective limit below the schema's, source one above
  // it, and details a JSON size below it.
  define(R"({"name":"system_logs","fields":[)"
         R"({"name":"message","type":"text","max":0},)"
         R"({"name":"source","type":"text","max":90000},)"
         R"({"name":"details","type":"json","maxSize":100000}]})");
  // One character more than the 5000 that a max of 0 allows.
  std::string before(5001, 'm');
  // The same text fits in source, whose limit is 90000, so the refusal that follows is due to the
  // limit of message and not to the request itself.
  ASSERT_TRUE(client.Do(ctx, "POST", "/api/collections/system_logs/records",
                        bj::value{{"source", before}}));
  ASSERT_FALSE(client.Do(ctx, "POST", "/api/collections/system_logs/records",
                         bj::value{{"message", before}}));

  auto p = plan();
  std::vector<std::string> lines = p.describe();
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("raise limit of system_logs.message max 5000 -> 32768"));
  EXPECT_TRUE(has("raise limit of system_logs.details maxSize 100000 -> 196608"));
  // No line may mention source at all, since its 90000 is higher than what the schema asks for.
  for (const auto& line : lines) EXPECT_EQ(line.find("system_logs.source"), std::string::npos);
  EXPECT_TRUE(p.conflicts.empty());
  ASSERT_TRUE(pocketbase::applyProvision(client, ctx, p).has_value());

  auto fields = pb.collectionDefinition("system_logs")->at("fields").as_array();
  for (const auto& f : fields) {
    if (f.at("name") == "message") {
      EXPECT_EQ(f.at("max"), 32768);
    } else if (f.at("name") == "source") {
      EXPECT_EQ(f.at("max"), 90000);
    }
  }
  // The text refused earlier now passes, as 5001 is below the raised limit of 32768.
  EXPECT_TRUE(client.Do(ctx, "POST", "/api/collections/system_logs/records",
                        bj::value{{"message", before}}));
  // The record stored before the change and the one just created; the refused one left nothing
  // behind.
  EXPECT_EQ(pb.records("system_logs").size(), 2u);
  EXPECT_TRUE(plan().nothingToDo());
}

// A collection as servers provisioned before owner references were relations hold it: each
// relation a text field of the same name (its own id), no archive_id.
std::string withTextOwners(const std::string& name) {
  // Rebuilds the schema's definition field by field: archive_id is dropped, other relations become
  // plain text, and the remaining fields are copied unchanged.
  for (const auto& c : schema()) {
    if (c.name != name) continue;
    bj::object d = c.definition;
    // Without the schema's id, the collection can be matched to the schema only by its name.
    d.erase("id");
    bj::array fields;
    for (const auto& f : d.at("fields").as_array()) {
      // Tested before the type, so that archive_id is left out instead of being turned into a text
      // field.
      if (f.at("name") == "archive_id") continue;
      if (f.at("type") != "relation") {
        fields.push_back(f);
        continue;
      }
      // Only name and type are carried over, so the relation's target and cascade option are gone,
      // as is the field's id.
      fields.push_back(bj::object{{"name", f.at("name")}, {"type", "text"}});
    }
    d["fields"] = std::move(fields);
    // Indexes that mention archive_id are left out, because they would refer to a field this
    // definition no longer has.
    bj::array indexes;
    for (const auto& i : d.at("indexes").as_array())
      if (i.as_string().find("archive_id") == bj::string::npos) indexes.push_back(i);
    d["indexes"] = std::move(indexes);
    return bj::serialize(d);
  }
  ADD_FAILURE() << name;
  return {};
}

// Owner references kept as text become relations with cascade delete: a reported change that
// keeps each value whose owner exists, deletes the records whose owner is gone, and finishes
// when run again after it was cut short.
TEST_F(Empty, TextOwnerReferencesAreConvertedToRelations) {
  define(withTextOwners("device_config_groups"));
  define(withTextOwners("device_config_items"));
  // Copied into a string of its own, since the seeded record returned here is a temporary.
  std::string group(pb.seed("device_config_groups", {{"group_name", "g"}}).at("id").as_string());
  std::vector<std::string> kept;
  for (int i = 0; i < 3; ++i)
    kept.emplace_back(
        pb.seed("device_config_items", {{"group_id", group}, {"seq", i}}).at("id").as_string());
  // Names a group that does not exist, in the 15-character form of a PocketBase id. This is the
  // record the conversion has to delete.
  pb.seed("device_config_items", {{"group_id", "gone00000000000"}, {"seq", 9}});

  auto p = plan();
  auto lines = p.describe();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "convert device_config_items.group_id from text to a relation to "
                      "device_config_groups (cascade delete): values copied from group_id_legacy, "
                      "records naming no device_config_groups record deleted, then "
                      "group_id_legacy removed"),
            lines.end());
  EXPECT_TRUE(p.conflicts.empty());
  // Cut short after the first record's copy.
  pb.answerNext(1, 500, "", "/api/collections/device_config_items/records/" + kept[1], "PATCH");
  // The refused PATCH must surface as an error of the whole run rather than be skipped over.
  ASSERT_FALSE(pocketbase::applyProvision(client, ctx, p).has_value());

  // Planned again from the half-converted server instead of reusing p, as a second run of the
  // command would do.
  auto again = plan();
  // Everything else in the first plan was already in place when the run was cut, so only the
  // interrupted collection remains.
  ASSERT_EQ(again.changes.size(), 1u);
  EXPECT_EQ(again.changes[0].collection, "device_config_items");
  // The conversion must still be recognised as unfinished, although part of it has been done.
  ASSERT_EQ(again.changes[0].conversions.size(), 1u);
  ASSERT_TRUE(pocketbase::applyProvision(client, ctx, again).has_value());
  EXPECT_TRUE(plan().nothingToDo());

  auto items = pb.records("device_config_items");
  ASSERT_EQ(items.size(), 3u);  // the one whose group is gone was deleted
  for (const auto& item : items) {
    // Holds for the value copied before the cut as well as for those copied by the second run.
    EXPECT_EQ(item.at("group_id"), bj::value(group));
    EXPECT_FALSE(item.contains("group_id_legacy"));
  }
  // The relation cascades: the group takes its items along.
  ASSERT_TRUE(client.Do(ctx, "DELETE", "/api/collections/device_config_groups/records/" + group));
  // Only the group was deleted, so the items can have gone only through the relation's cascade.
  EXPECT_TRUE(pb.records("device_config_items").empty());
}

// The three runs share one server and depend on their order: the dry run must leave it empty for
// the real run, and the last run must find the real one's result.
TEST_F(Empty, TheCommandDryRunRunAndRunAgain) {
  std::string out;
  EXPECT_EQ(runCommand({"--dry-run"}, out), 0) << out;
  EXPECT_NE(out.find("create collection publish_locks ("), std::string::npos) << out;
  EXPECT_NE(out.find("enable batch requests (at most 200 requests, 10 s and 134217728 bytes each)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("dry run: nothing changed"), std::string::npos) << out;
  EXPECT_TRUE(pb.collectionNames().empty());
  auto settings = client.Do(ctx, "GET", "/api/settings");
  ASSERT_TRUE(settings.has_value());
  // The dry run must leave the settings alone as well as the collections.
  EXPECT_EQ(settings->at("batch").at("enabled"), false);  // a new server's default

  EXPECT_EQ(runCommand({}, out), 0) << out;
  EXPECT_NE(out.find("done: " + std::to_string(schema().size())), std::string::npos) << out;
  EXPECT_NE(out.find("batch requests enabled"), std::string::npos) << out;
  EXPECT_EQ(pb.collectionNames().size(), schema().size());
  settings = client.Do(ctx, "GET", "/api/settings");
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(bj::serialize(settings->at("batch")),
            R"({"enabled":true,"maxBodySize":134217728,"maxRequests":200,"timeout":10})");

  EXPECT_EQ(runCommand({}, out), 0) << out;
  EXPECT_NE(out.find("nothing to do"), std::string::npos) << out;
}

// Batch settings are raised to what the stores need, never lowered.
TEST(ProvisionBatchSettings, RaisedWhereTheyFallShort) {
  // Each value is judged on its own: in the second case maxRequests stays at 500 while timeout
  // goes from 3 to 10. A maxBodySize of 0 is no reason for a change by itself (third case), but is
  // written as 134217728 when something else has to be sent (first and second). A null batch part
  // gets the full set.
  struct Case {
    const char* server;  // the settings' batch part
    const char* want;    // the batch part to send; empty for none
  } cases[] = {
      {R"({"enabled":false,"maxRequests":50,"timeout":3,"maxBodySize":0})",
       R"({"enabled":true,"maxRequests":200,"timeout":10,"maxBodySize":134217728})"},
      {R"({"enabled":true,"maxRequests":500,"timeout":3,"maxBodySize":0})",
       R"({"enabled":true,"maxRequests":500,"timeout":10,"maxBodySize":134217728})"},
      {R"({"enabled":true,"maxRequests":200,"timeout":30,"maxBodySize":0})", ""},
      {R"({"enabled":true,"maxRequests":900,"timeout":10,"maxBodySize":268435456})", ""},
      {"null", R"({"enabled":true,"maxRequests":200,"timeout":10,"maxBodySize":134217728})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    // With no schema and no server collections, the batch settings are all there is to plan.
    auto planned = pocketbase::planProvision({}, {}, bj::object{{"batch", bj::parse(c.server)}});
    ASSERT_TRUE(planned.has_value());
    // A plan without settings is compared as empty text, which is how the table marks that nothing
    // is to be sent.
    EXPECT_EQ(planned->settings ? bj::serialize(planned->settings->at("batch")) : "", c.want);
  }
}

TEST_F(Empty, TheCommandFailsClearly) {
  struct Case {
    std::vector<std::string> args;
    std::string url, password;
    int status;
    std::string message;
  } cases[] = {
      {{}, "http://127.0.0.1:1", kPassword, 1, "PocketBase at http://127.0.0.1:1 is unreachable"},
      {{}, "", "wrong", 1, "superuser login refused"},
      {{"--force"}, "", kPassword, 2, "unknown argument --force"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string out;
    EXPECT_EQ(runCommand(c.args, out, c.url, c.password), c.status);
    // The message must follow the command's own name directly, so a match elsewhere in the output
    // does not count.
    EXPECT_NE(out.find("provision-pocketbase: " + c.message), std::string::npos) << out;
  }
  // Checked once after the loop, as it covers the cases together: none of the failed runs created
  // a collection.
  EXPECT_TRUE(pb.collectionNames().empty());
}

}  // namespace
