#include "internal/repository/pocketbase/relational_model_repository.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <functional>
#include <map>

#include "internal/repository/pocketbase/record_filter.h"
#include "pocketbase/part_records.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using support::PocketBaseStandIn;

// Common prefix of record targets. It is cut from logged targets and from the urls inside a batch,
// so expected requests stay short; /api/batch does not carry it and stays whole.
const std::string kCollections = "/api/collections/";

// Parses text that must be a JSON object. Bad text marks the test as failed but does not stop it:
// the caller goes on with an empty object.
bj::object tree(std::string_view text) {
  auto v = platform::json::parse(text);
  EXPECT_TRUE(v.has_value() && v->is_object()) << text;
  return v && v->is_object() ? v->get_object() : bj::object{};
}

// Written out in encoded form, so the expected target does not depend on the encoder under test:
// "model_id" and "abc" give ?filter=model_id+%3D+%22abc%22 and then the paging. The id is put in
// as it is, so it must need no encoding itself.
std::string filterQuery(const std::string& field, const std::string& id) {
  return "?filter=" + field + "+%3D+%22" + id + "%22&page=1&perPage=1000&sort=%40rowid";
}

// The parts of a model stored without archive (before archives were pointed at).
std::string unownedQuery(const std::string& field, const std::string& id) {
  // This one goes through the repository's own RecordFilter and encoder, so it checks which fields
  // are asked for, not how the expression is spelled.
  return "?filter=" +
         pocketbase::formEncode(
             pocketbase::RecordFilter().text(field, id).text("archive_id", "").expr()) +
         "&page=1&perPage=1000&sort=%40rowid";
}

// A found model as its JSON text, "none" for none.
std::string modelText(const std::optional<domain::DeviceModel>& m) {
  // Whole models are compared as text, so a difference in any field written by toJson shows up,
  // and a missing model never equals a present one.
  if (!m) return "none";
  auto text = platform::json::toText(domain::toJson(*m));
  return text.value_or("unwritable");
}

// Googletest builds a new fixture for each test, so every test starts with its own store and its
// own request log.
class RelationalModelRepositoryTest : public ::testing::Test {
 protected:
  // Builds an unsaved model with version 1 and no ModelID or GroupID. The name is entry 0 of
  // ModelName, which the list tests read back. Empty content leaves ContentJSON unset, which is
  // different from an empty object.
  domain::DeviceModel model(std::string type, std::string name, std::string content) {
    domain::DeviceModel m;
    m.ModelName = std::vector<std::string>{name, "i18n_1"};
    m.Remark = std::vector<std::string>{"备注", ""};
    m.ModelType = std::move(type);
    m.Version = 1;
    m.Status = "active";
    if (!content.empty()) m.ContentJSON = tree(content);
    return m;
  }

  // Stores a model as preparation and then empties the log, so that a later sent() shows only the
  // requests of the call under test. If storing fails, the test is marked failed and an empty
  // model without id comes back.
  domain::DeviceModel create(const domain::DeviceModel& m) {
    auto stored = repo.Create(ctx, m);
    EXPECT_TRUE(stored.has_value()) << stored.error().message();
    pb.clearRequests();
    return stored.value_or(domain::DeviceModel{});
  }

  // The requests sent, as "METHOD target" without the common path prefix.
  std::vector<std::string> sent() {
    // The log is formatted and then emptied, so two calls in a row never report the same request
    // twice. A record request reads "GET device_models/records/abc", a batch "POST /api/batch".
    std::vector<std::string> out;
    for (const auto& r : pb.requests()) {
      std::string target = r.target();
      if (target.starts_with(kCollections)) target.erase(0, kCollections.size());
      out.push_back(r.method + " " + target);
    }
    pb.clearRequests();
    return out;
  }

  PocketBaseStandIn pb;
  // Members are initialised in the order of declaration: the client needs the url and token of pb,
  // and repo needs the client. Moving pb below them would use it before it exists.
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::relationalModelRepository repo{client};
  platform::Context ctx;
};

// The archive names the main record's id although both are created by the same request, so the id
// has to be chosen before the batch is sent. In the expected text, device_models#0 and
// published_xmls#0 take the place of the generated ids.
TEST_F(RelationalModelRepositoryTest, CreateWritesArchivePartsAndMainRecordInOneBatch) {
  auto m = model("host", "面板", R"({"DeviceModeInfo":{"Description":{"DEV_NAME":"面板"}}})");
  m.GroupID = "g1";
  m.UsageConditions = bj::object{{"room", "all"}};
  m.Metadata = bj::object{{"source", "import"}};
  auto stored = repo.Create(ctx, m);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();

  auto main = pb.records("device_models");
  ASSERT_EQ(main.size(), 1u);
  std::string id(main[0]["id"].as_string());
  // The archive first, the main record last, which points at it.
  EXPECT_EQ(
      pbtest::createdRecords(pb),
      (std::vector<std::string>{
          R"(published_xmls {"model_id":"device_models#0","model_type":"host",)"
          R"("xml_content":"{\"DeviceModeInfo\":{\"Description\":{\"DEV_NAME\":\"面板\"}}}",)"
          R"("version":1})",
          R"(device_model_descriptions {"model_id":"device_models#0",)"
          R"("archive_id":"published_xmls#0","name":"面板","brand":"",)"
          R"("protocol":"","dev_interface":"","description":{"DEV_NAME":"面板"},)"
          R"("i18n_anchors":null,"seq":0})",
          R"(device_models {"model_name":["面板","i18n_1"],"remark":["备注",""],"version":1,)"
          R"("status":"active","usage_conditions":{"room":"all"},"metadata":{"source":"import"},)"
          R"("model_type":"host","group_id":"g1","archive_id":"published_xmls#0"})",
      }));
  // A single request also shows that nothing is read back after the write, so the UpdatedAt
  // checked below comes with the answer to the batch.
  EXPECT_EQ(sent(), std::vector<std::string>{"POST /api/batch"});
  // Fifteen characters is the length of PocketBase's own record ids.
  EXPECT_EQ(id.size(), 15u);

  EXPECT_EQ(stored->ModelID, id);
  EXPECT_EQ(stored->ModelType, "host");
  EXPECT_EQ(stored->GroupID, "g1");
  EXPECT_EQ(stored->Version, 1);
  EXPECT_EQ(stored->UpdatedAt, std::string(main[0]["updated"].as_string()));
  EXPECT_EQ(stored->ModelName, m.ModelName);
  EXPECT_EQ(stored->UsageConditions, m.UsageConditions);
  EXPECT_EQ(stored->Metadata, m.Metadata);
  EXPECT_EQ(stored->ContentJSON, m.ContentJSON);

  // What Create returned and what a new read gives must be the same model, field by field, or
  // callers would see it change without an update.
  auto read = repo.GetByID(ctx, id);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(platform::json::toText(toJson(*read)).value(),
            platform::json::toText(toJson(*stored)).value());
}

// Each row gives the type passed in, the collection that must hold the main record, and the type
// read back. An unknown type such as "gateway" lands in device_models with model_type and group_id
// blank and reads back as "host"; only its archive still says "gateway".
TEST_F(RelationalModelRepositoryTest, MainCollectionAndTypeFieldsByModelType) {
  struct Case {
    std::string type, collection, wantType;
    bool typeFields;
  } cases[] = {
      {"host", "device_models", "host", true},
      {"peripheral", "device_models", "peripheral", true},
      {"base_class", "base_classes", "base_class", false},
      {"condition", "condition_models", "condition", false},
      {"gateway", "device_models", "host", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto m = model(c.type, "x", R"({"k":1})");
    m.GroupID = "g1";
    auto stored = repo.Create(ctx, m);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    auto rec = pb.record(c.collection, stored->ModelID);
    ASSERT_TRUE(rec.has_value());
    // An absent field and an empty string count as the same here: either way the record holds no
    // value for it.
    auto holds = [&](const char* field) {
      return rec->contains(field) && !rec->at(field).as_string().empty();
    };
    EXPECT_EQ(holds("model_type"), c.typeFields);
    EXPECT_EQ(holds("group_id"), c.typeFields);
    auto read = repo.GetByID(ctx, stored->ModelID);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->ModelType, c.wantType);
    EXPECT_EQ(read->GroupID, c.typeFields ? "g1" : "");
    // Archives of earlier rows stay in the store, so the last one is the one this row created. It
    // keeps the type exactly as passed in, for types without type fields too.
    auto archive = pb.records("published_xmls").back();
    EXPECT_EQ(archive["model_type"], bj::value(c.type));
  }
}

// Covers a batch the server refuses and a model without content. In both, no main record may
// remain, and after the refused batch no archive or item either.
TEST_F(RelationalModelRepositoryTest, CreateFailuresStoreNothing) {
  auto m = model("condition", "c", R"({"Item":[{"name":"n"},{"name":"o"}]})");
  // Arms one 500 answer for the next request to the batch path; later requests are answered
  // normally again.
  pb.answerNext(1, 500, "", "/api/batch");
  auto refused = repo.Create(ctx, m);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with(
      "relational: create: pocketbase: POST /api/batch -> 500: "))
      << refused.error().message();
  for (const char* c : {"condition_models", "condition_items", "published_xmls"})
    EXPECT_TRUE(pb.records(c).empty()) << c;

  // Missing content is an error, not an empty archive. The model is otherwise the one used above,
  // so the content alone makes the difference.
  m.ContentJSON.reset();
  auto noContent = repo.Create(ctx, m);
  ASSERT_FALSE(noContent.has_value());
  EXPECT_TRUE(noContent.error().message().starts_with(
      "relational: archive content: archiveContent: content is nil for model "));
  EXPECT_TRUE(pb.records("condition_models").empty());
}

// An update does not edit the old archive and parts. It writes a new set, moves the pointer and
// drops the old set, all in the same batch.
TEST_F(RelationalModelRepositoryTest, UpdateReplacesContentInOneBatch) {
  // The old content has a config group with one item and the new content has neither, so anything
  // left over from the old set would be seen in those two collections.
  auto created = create(model("host", "面板",
                              R"({"DeviceModeInfo":{"Description":{"DEV_NAME":"旧"},
                                  "Common_Configuration":{"ConfigGroup":{"name":"g","Item":{}}}}})"));
  const std::string id = created.ModelID;
  // Taken before the update, since this record is gone afterwards and its id is needed for the
  // expected DELETE.
  auto oldArchive = std::string(pb.records("published_xmls").at(0)["id"].as_string());

  auto next = model("host", "新面板", R"({"DeviceModeInfo":{"Description":{"DEV_NAME":"新"}}})");
  next.ModelID = id;
  // The stored model has version 1, yet the result is 4: the new version is counted from the one
  // passed in, 3 + 1, not from the stored one.
  next.Version = 3;
  auto stored = repo.Update(ctx, next);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(stored->Version, 4);
  EXPECT_EQ(stored->ModelName, next.ModelName);
  EXPECT_EQ(stored->ContentJSON, next.ContentJSON);

  auto archive = pb.records("published_xmls");
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(archive[0]["version"], bj::value(4));
  const std::string archiveId(archive[0]["id"].as_string());
  // A different id shows that the archive was created anew and not overwritten in place.
  EXPECT_NE(archiveId, oldArchive);
  EXPECT_EQ(pb.record("device_models", id)->at("archive_id"), bj::value(archiveId));
  // The old archive took its parts along, the group its items.
  EXPECT_TRUE(pb.records("device_config_groups").empty());
  // The batch below deletes the old archive only, so the items disappear by cascade: archive to
  // group, group to item.
  EXPECT_TRUE(pb.records("device_config_items").empty());
  auto descriptions = pb.records("device_model_descriptions");
  ASSERT_EQ(descriptions.size(), 1u);
  EXPECT_EQ(descriptions[0]["name"], bj::value("新"));

  // A copy, because sent() empties the log and the body of the batch is still needed below. The
  // count is asserted first, as requests[5] would otherwise reach past the end.
  auto requests = pb.requests();
  ASSERT_EQ(requests.size(), 6u);
  // Before writing, the repository reads the main record, lists the model's archives, and looks in
  // the three host part collections for parts without archive. Those would not go with any archive
  // and have to be found by model id; here there are none, so the batch holds no DELETE for them.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET device_models/records/" + id,
                        "GET published_xmls/records" + filterQuery("model_id", id),
                        "GET device_model_descriptions/records" + unownedQuery("model_id", id),
                        "GET device_config_groups/records" + unownedQuery("model_id", id),
                        "GET device_nodes_blocks/records" + unownedQuery("model_id", id),
                        "POST /api/batch",
                    }));
  const bj::value sentBatch = requests[5].json();
  const auto& batchRequests = sentBatch.at("requests").as_array();
  std::vector<std::string> batch;
  for (const auto& r : batchRequests)
    batch.push_back(std::string(r.at("method").as_string()) + " " +
                    std::string(r.at("url").as_string()).substr(kCollections.size()));
  // The order matters: the new archive exists before the main record is pointed at it, and the old
  // one is deleted only after nothing points at it any more.
  EXPECT_EQ(batch, (std::vector<std::string>{
                       "POST published_xmls/records",
                       "POST device_model_descriptions/records",
                       "PATCH device_models/records/" + id,
                       "DELETE published_xmls/records/" + oldArchive,
                   }));
  // The whole main record is written, not just the changes: conditions, metadata and group that
  // the passed model leaves unset go out as null or an empty string and replace what was stored.
  EXPECT_EQ(
      batchRequests[2].at("body"),
      bj::parse(R"({"model_name":["新面板","i18n_1"],"remark":["备注",""],"version":4,)"
                R"("status":"active","usage_conditions":null,"metadata":null,"model_type":"host",)"
                R"("group_id":"","archive_id":")" +
                archiveId + R"("})"));
}

// A failed update leaves the model as it was, content included, and tells an unknown model
// from a failed store.
TEST_F(RelationalModelRepositoryTest, UpdateFailuresLeaveTheModelAsItWas) {
  // Two items are stored while the attempted update carries one, so a half-done update would be
  // seen: one item if replaced, three if only added.
  auto created = create(model("condition", "c", R"({"Item":[{"name":"a"},{"name":"b"}]})"));
  auto before = repo.GetByID(ctx, created.ModelID);
  ASSERT_TRUE(before.has_value());
  auto next = model("condition", "c2", R"({"Item":{"name":"z"}})");
  next.ModelID = created.ModelID;
  next.Status = "disabled";

  // An id without a main record must give ErrModelNotFound, and the message keeps the 404 that led
  // to it.
  auto unknown = next;
  unknown.ModelID = "nosuchmodel0000";
  auto missing = repo.Update(ctx, unknown);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(repository::ErrModelNotFound));
  EXPECT_TRUE(missing.error().message().starts_with(
      "relational: update main: pocketbase: GET /api/collections/condition_models/records/"
      "nosuchmodel0000 -> 404: "));

  // Each row arms one fault, says whether the attempt carries content, and gives the start of the
  // expected message. The rows fail at successive points: the content, the main record, the list
  // of old archives, and the batch.
  struct Case {
    const char* name;
    std::function<void()> fault;
    bool content;
    const char* wantPrefix;
  } cases[] = {
      {"no content", [] {}, false, "relational: archive content: archiveContent: content is nil"},
      {"main record unreadable",
       [&] { pb.answerNext(1, 500, "", "/api/collections/condition_models/"); }, true,
       "relational: update main: pocketbase: GET "},
      {"old archives unlisted",
       [&] { pb.answerNext(1, 500, "", "/api/collections/published_xmls/records", "GET"); }, true,
       "relational: update: pocketbase: GET "},
      {"batch refused", [&] { pb.answerNext(1, 500, "", "/api/batch"); }, true,
       "relational: update: pocketbase: POST /api/batch -> 500: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    // A copy for each row, so that taking the content away in one row does not carry over to the
    // next.
    auto attempt = next;
    if (!c.content) attempt.ContentJSON.reset();
    auto failed = repo.Update(ctx, attempt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message().starts_with(c.wantPrefix)) << failed.error().message();
    // A server error must not look like an unknown model, or a caller would take a passing failure
    // for a model that does not exist.
    EXPECT_FALSE(failed.error().is(repository::ErrModelNotFound));
    // This read also relies on the armed fault having been used up by the update: a 500 still
    // waiting for condition_models would be answered here instead.
    auto after = repo.GetByID(ctx, created.ModelID);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(platform::json::toText(toJson(*after)).value(),
              platform::json::toText(toJson(*before)).value());
    EXPECT_EQ(pb.records("condition_items").size(), 2u);
    EXPECT_EQ(pb.records("published_xmls").size(), 1u);
  }
}

// A model stored before archives were pointed at is read from its newest archive.
TEST_F(RelationalModelRepositoryTest, ArchiveReadingOfModelsWithoutPointer) {
  // Seeded directly, because Create would set archive_id. Without the pointer the archive has to
  // be found through model_id.
  const std::string id(pb.seed("base_classes", {{"model_name", bj::array{"b"}}, {"version", 1}})
                           .at("id")
                           .as_string());
  // Unreadable content is not an error: undecodable text, empty text, a JSON list and a missing
  // archive each give a model without content, while the read itself succeeds.
  struct Case {
    const char* name;
    std::vector<bj::object> archive;
    const char* want;  // null: no content
  } cases[] = {
      {"highest version wins",
       {{{"model_id", id}, {"version", 2}, {"xml_content", R"({"v":2})"}},
        {{"model_id", id}, {"version", 5}, {"xml_content", R"({"v":5})"}},
        {{"model_id", id}, {"version", 3}, {"xml_content", R"({"v":3})"}}},
       R"({"v":5})"},
      {"the first of equal versions",
       {{{"model_id", id}, {"version", 2}, {"xml_content", R"({"v":"a"})"}},
        {{"model_id", id}, {"version", 2}, {"xml_content", R"({"v":"b"})"}}},
       R"({"v":"a"})"},
      {"another model's archive is not read",
       {{{"model_id", "other"}, {"version", 9}, {"xml_content", R"({"v":9})"}},
        {{"model_id", id}, {"version", 1}, {"xml_content", R"({"v":1})"}}},
       R"({"v":1})"},
      {"undecodable text", {{{"model_id", id}, {"version", 1}, {"xml_content", "{oops"}}}, nullptr},
      {"empty text", {{{"model_id", id}, {"version", 1}, {"xml_content", ""}}}, nullptr},
      {"a list", {{{"model_id", id}, {"version", 1}, {"xml_content", "[1]"}}}, nullptr},
      {"removed by hand", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the archives of the row before, through the plain client. The main record stays the
    // same for all rows.
    for (const auto& r : pb.records("published_xmls")) {
      ASSERT_TRUE(
          client
              ->Do(ctx, "DELETE",
                   pocketbase::recordPath("published_xmls", std::string(r.at("id").as_string())))
              .has_value());
    }
    // Seeded in the order listed, which decides between equal versions: with "a" and "b" both at
    // version 2, the first one, "a", is read.
    for (const auto& r : c.archive) pb.seed("published_xmls", r);
    auto read = repo.GetByID(ctx, id);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    if (c.want) {
      EXPECT_EQ(read->ContentJSON, tree(c.want));
    } else {
      EXPECT_FALSE(read->ContentJSON.has_value());
      // Missing content is written as an explicit null, so the contentJson key is present for
      // readers of the JSON.
      EXPECT_EQ(platform::json::toText(toJson(*read)).value().find(R"("contentJson":null)") !=
                    std::string::npos,
                true);
    }
  }
}

// The archive the main record points at is read, whatever other archives the model has.
TEST_F(RelationalModelRepositoryTest, ArchiveReadingByPointer) {
  // The archive made here has version 1 and the one seeded next has version 9. By version the
  // seeded one would win, so reading v = 1 shows that the pointer goes first.
  auto created = create(model("condition", "c", R"({"v":1})"));
  pb.seed("published_xmls",
          {{"model_id", created.ModelID}, {"version", 9}, {"xml_content", R"({"v":9})"}});
  auto read = repo.GetByID(ctx, created.ModelID);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ContentJSON, tree(R"({"v":1})"));

  // Removed by hand, PocketBase empties the pointer (a relation that does not cascade).
  auto archive = pb.record("condition_models", created.ModelID)->at("archive_id").as_string();
  ASSERT_TRUE(client->Do(ctx, "DELETE", pocketbase::recordPath("published_xmls", archive)));
  EXPECT_EQ(pb.record("condition_models", created.ModelID)->at("archive_id"), bj::value(""));
  // With the pointer empty, the read falls back to searching by model_id and now finds the version
  // 9 archive, the only one left.
  read = repo.GetByID(ctx, created.ModelID);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ContentJSON, tree(R"({"v":9})"));
}

// An id does not tell its collection, so the main collections are asked in turn until one has the
// record. A condition model is in the last of them and shows the full path, followed by a direct
// read of its archive without any listing.
TEST_F(RelationalModelRepositoryTest, FindAcrossMainCollections) {
  auto created = create(model("condition", "c", R"({"v":1})"));
  const std::string archive(pb.records("published_xmls").at(0).at("id").as_string());
  auto read = repo.GetByID(ctx, created.ModelID);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET device_models/records/" + created.ModelID,
                        "GET base_classes/records/" + created.ModelID,
                        "GET condition_models/records/" + created.ModelID,
                        "GET published_xmls/records/" + archive,
                    }));

  // An id from the API path stays one path segment.
  for (auto* op : {"get", "status", "delete"}) {
    SCOPED_TRACE(op);
    // Gathers the three kinds of result in one Status, so the same checks serve get, status and
    // delete.
    platform::Status st;
    if (std::string(op) == "get") {
      auto got = repo.GetByID(ctx, "../x\"y");
      st = got ? platform::Status{} : platform::Status{std::unexpected(got.error())};
    } else if (std::string(op) == "status") {
      st = repo.SetStatus(ctx, "../x\"y", "active");
    } else {
      st = repo.Delete(ctx, "../x\"y");
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), "relational: model ../x\"y not found in any main table");
    // The dots are encoded as well as the slash and the quote, so the id cannot climb to another
    // path. The message, in contrast, shows the id as it was passed in.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "GET device_models/records/%2E%2E%2Fx%22y",
                          "GET base_classes/records/%2E%2E%2Fx%22y",
                          "GET condition_models/records/%2E%2E%2Fx%22y",
                      }));
  }
}

// A base class is found at the second collection, so the search stops there and condition_models
// is not asked.
TEST_F(RelationalModelRepositoryTest, SetStatusChangesOnlyTheStatus) {
  auto created = create(model("base_class", "b", R"({"v":1})"));
  ASSERT_TRUE(repo.SetStatus(ctx, created.ModelID, "disabled").has_value());
  // Copied before sent() empties the log, for the body check below.
  auto requests = pb.requests();
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET device_models/records/" + created.ModelID,
                        "GET base_classes/records/" + created.ModelID,
                        "PATCH base_classes/records/" + created.ModelID,
                    }));
  // The PATCH carries a single field. PocketBase leaves fields that are not sent unchanged, so the
  // version stays 1 and the content is not touched.
  EXPECT_EQ(requests.back().body, R"({"status":"disabled"})");
  EXPECT_EQ(pb.record("base_classes", created.ModelID)->at("version"), bj::value(1));

  // A failed read is no unknown model.
  pb.answerNext(1, 500, "", "/api/collections/device_models/");
  // The error is that of device_models, the first collection asked. The search must end there:
  // going on after a 500 could report a model as missing when its collection merely failed to
  // answer.
  auto failed = repo.SetStatus(ctx, created.ModelID, "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().is(repository::ErrModelNotFound));
  EXPECT_TRUE(failed.error().message().starts_with(
      "pocketbase: GET /api/collections/device_models/records/" + created.ModelID + " -> 500: "));
  EXPECT_EQ(pb.record("base_classes", created.ModelID)->at("status"), bj::value("disabled"));

  auto missing = repo.SetStatus(ctx, "nosuchmodel0000", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(repository::ErrModelNotFound));
  EXPECT_EQ(missing.error().message(),
            "relational: model nosuchmodel0000 not found in any main table");
}

// Every part collection, for "nothing left".
const char* const kPartCollections[] = {"published_xmls",
                                        "device_model_descriptions",
                                        "device_config_groups",
                                        "device_config_items",
                                        "device_nodes_blocks",
                                        "device_nodes",
                                        "device_node_baseclass_refs",
                                        "base_class_devices",
                                        "base_class_attributes",
                                        "base_class_events",
                                        "base_class_methods",
                                        "base_class_method_params",
                                        "condition_items"};

// The contents are chosen to fill nested parts, such as methods with parameters below a device, so
// the deletion is checked at every level and not only right below the main record.
TEST_F(RelationalModelRepositoryTest, DeleteRemovesEverythingInOneBatch) {
  struct Case {
    std::string type, collection, content;
  } cases[] = {
      {"base_class", "base_classes",
       R"({"DeviceObjects":{"DeviceClass":[{"name":"a","Attribute":{"name":"x"},"Event":{"name":"e"},
           "Method":[{"name":"m","Param":[{"name":"p"},{"name":"q"}]}]},{"name":"b"}]}})"},
      {"condition", "condition_models", R"({"Item":[{"name":"a"},{"name":"b"}]})"},
      {"peripheral", "device_models",
       R"({"Description":{"DEV_NAME":"p"},"Common_Configuration":{"ConfigGroup":{"Item":{}}},
           "DeviceObjectNodes":{"DeviceClass":{"class":"c","Node":{"LoopAddr":1,
           "BaseClassSelect":{"BaseClass":"A"}}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Two models with the same content, so that deleting one must leave exactly half of every part
    // collection.
    auto kept = create(model(c.type, "kept", c.content));
    auto gone = create(model(c.type, "gone", c.content));
    std::map<std::string, std::size_t> before;
    for (const char* p : kPartCollections) before[p] = pb.records(p).size();
    ASSERT_TRUE(repo.Delete(ctx, gone.ModelID).has_value());
    auto requests = sent();
    // Only the batch is counted. Reads come before it, and their number depends on the type.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /api/batch"), 1);
    EXPECT_FALSE(pb.record(c.collection, gone.ModelID).has_value());
    // For base_class there are four devices before, two from each model, and two after: 2 * 2 = 4.
    // Collections the type does not use pass as 0 = 0.
    for (const char* p : kPartCollections) EXPECT_EQ(pb.records(p).size() * 2, before[p]) << p;
    // Deleting the second model also leaves the store empty, which the next row's counts start
    // from.
    ASSERT_TRUE(repo.Delete(ctx, kept.ModelID).has_value());
    for (const char* p : kPartCollections) EXPECT_TRUE(pb.records(p).empty()) << p;
  }
}

// A model stored before archives were pointed at: its parts carry no archive and are deleted
// by name (the records below them with them).
TEST_F(RelationalModelRepositoryTest, DeleteOfAModelWithoutPointer) {
  // Only the model name is set, so archive_id stays empty and the parts seeded below have no
  // archive either.
  const std::string id(
      pb.seed("device_models", {{"model_name", bj::array{"old"}}}).at("id").as_string());
  pb.seed("published_xmls", {{"model_id", id}, {"version", 1}, {"xml_content", "{}"}});
  const std::string group(pb.seed("device_config_groups", {{"model_id", id}}).at("id").as_string());
  // The item knows its group but not the model, so it can only go together with the group.
  pb.seed("device_config_items", {{"group_id", group}});
  pb.seed("device_model_descriptions", {{"model_id", id}});
  ASSERT_TRUE(repo.Delete(ctx, id).has_value());
  for (const char* p : kPartCollections) EXPECT_TRUE(pb.records(p).empty()) << p;
  EXPECT_TRUE(pb.records("device_models").empty());
}

TEST_F(RelationalModelRepositoryTest, FailedDeleteRemovesNothing) {
  // The device list stands at the top level here, without the DeviceObjects around it used above;
  // its two entries still become two device records.
  auto base = create(model("base_class", "b", R"({"DeviceClass":[{"name":"a"},{"name":"b"}]})"));
  // The faults hit the three stages of a delete: listing the archives, listing the parts without
  // archive, and the batch itself.
  std::function<void()> faults[] = {
      [&] { pb.answerNext(1, 500, "", "/api/collections/published_xmls/records", "GET"); },
      [&] { pb.answerNext(1, 500, "", "/api/collections/base_class_devices/records", "GET"); },
      [&] { pb.answerNext(1, 500, "", "/api/batch"); },
  };
  for (const auto& fault : faults) {
    // Armed right before the call it is meant for. The checks after it look into the store
    // directly and so send no request that could take the fault.
    fault();
    EXPECT_FALSE(repo.Delete(ctx, base.ModelID).has_value());
    EXPECT_TRUE(pb.record("base_classes", base.ModelID).has_value());
    EXPECT_EQ(pb.records("base_class_devices").size(), 2u);
    EXPECT_EQ(pb.records("published_xmls").size(), 1u);
  }
}

// The sweep removes what no model points to and keeps what a model, or a write under way,
// may still need.
TEST_F(RelationalModelRepositoryTest, SweepRemovesWhatNoModelPointsTo) {
  // The control: a complete, current model whose archive, group and item must all outlive the
  // sweep.
  auto current =
      create(model("host", "h", R"({"Common_Configuration":{"ConfigGroup":{"Item":{}}}})"));
  const std::string pointed(
      pb.record("device_models", current.ModelID)->at("archive_id").as_string());
  // Left by cut writes: an archive with parts of a model that was never created, and one the
  // model no longer points at.
  const std::string neverCreated(
      pb.seed("published_xmls", {{"model_id", "nevercreated000"}}).at("id").as_string());
  // Carries the archive's id, so it goes with the archive by cascade and is not counted as a
  // removal of its own.
  pb.seed("device_config_groups", {{"model_id", "nevercreated000"}, {"archive_id", neverCreated}});
  const std::string superseded(
      pb.seed("published_xmls", {{"model_id", current.ModelID}}).at("id").as_string());
  // Parts without archive: of the model that now has a pointer, and of a model that is gone.
  pb.seed("device_nodes_blocks", {{"model_id", current.ModelID}});
  pb.seed("condition_items", {{"condition_id", "gonemodel000000"}});
  // A model from before pointers keeps its archive and its parts.
  const std::string legacy(
      pb.seed("base_classes", {{"model_name", bj::array{"old"}}}).at("id").as_string());
  // No pointer leads to this archive, yet it is the only content of its model. A sweep that
  // removed every archive without a pointer to it would lose it.
  pb.seed("published_xmls", {{"model_id", legacy}, {"version", 1}, {"xml_content", "{}"}});
  pb.seed("base_class_devices", {{"base_class_id", legacy}});

  // Young records may belong to a write under way: nothing is removed yet.
  auto young = repo.SweepOrphans(ctx, pocketbase::kOrphanMinAge);
  ASSERT_TRUE(young.has_value()) << young.error().message();
  EXPECT_EQ(*young, 0u);

  // A negative minimum age makes records created in this very moment old enough to be removed.
  auto removed = repo.SweepOrphans(ctx, std::chrono::seconds(-1));
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_EQ(*removed, 4u);  // two archives (their parts with them), two parts without archive
  std::vector<std::string> archives;
  for (const auto& a : pb.records("published_xmls"))
    archives.emplace_back(a.at("model_id").as_string());
  // The superseded archive carries the same model_id as the current one, so the list alone cannot
  // tell which of the two was kept; the id compared next does.
  EXPECT_EQ(archives, (std::vector<std::string>{current.ModelID, legacy}));
  EXPECT_EQ(pb.records("published_xmls").at(0).at("id"), bj::value(pointed));
  EXPECT_EQ(pb.records("device_config_groups").size(), 1u);  // the current model's
  EXPECT_EQ(pb.records("device_config_items").size(), 1u);
  EXPECT_TRUE(pb.records("device_nodes_blocks").empty());
  EXPECT_TRUE(pb.records("condition_items").empty());
  EXPECT_EQ(pb.records("base_class_devices").size(), 1u);
  auto read = repo.GetByID(ctx, current.ModelID);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ContentJSON, current.ContentJSON);

  // An unreadable main collection must end the sweep with an error. Taken as empty, it would make
  // the archives of its models look like orphans.
  pb.failList("device_models", 500);
  EXPECT_FALSE(repo.SweepOrphans(ctx, std::chrono::seconds(-1)).has_value());
}

// Adds six stored models to the fixture, covering the three main collections, an unknown type and
// both statuses.
class RelationalListTest : public RelationalModelRepositoryTest {
 protected:
  // Googletest runs this before each test body. The order of the seeds matters: lists come back by
  // collection first and by creation within it, so "窗帘", created last, is listed before "灯光
  // Gamma".
  void SetUp() override {
    struct Seed {
      std::string type, name, remark, status;
    } seeds[] = {
        {"host", "主机 Alpha", "客房", "active"},
        {"peripheral", "面板 Beta", "走廊", "active"},
        {"base_class", "灯光 Gamma", "基类", "active"},
        {"condition", "时间 Delta", "条件", "disabled"},
        {"gateway", "网关 Alpha", "x", "active"},
        {"peripheral", "窗帘", "alpha 备注", "disabled"},
    };
    for (const auto& s : seeds) {
      // The name is placed inside JSON text as it is, so a seed name must not contain quotes or
      // backslashes. It gives each model content of its own.
      auto m = model(s.type, s.name, R"({"name":")" + s.name + R"("})");
      m.Remark = std::vector<std::string>{s.remark};
      m.Status = s.status;
      ids.push_back(create(m).ModelID);
    }
  }

  // Besides collecting the names, this checks that each listed model carries its own content, so
  // an archive matched to the wrong model fails the test.
  std::vector<std::string> names(const domain::ModelPage& page) {
    std::vector<std::string> out;
    for (const auto& m : page.Items) {
      out.push_back(m.ModelName->at(0));
      EXPECT_EQ(m.ContentJSON, tree(R"({"name":")" + m.ModelName->at(0) + R"("})"));
    }
    return out;
  }

  std::vector<std::string> ids;
};

TEST_F(RelationalListTest, CollectionsFiltersKeywordAndPaging) {
  // An empty listings field means that the main listings are not checked for that row. Total
  // counts the matches before paging: page 2 of size 4 gives the last two of six, page 3 gives
  // none, and both report 6. Page 0 with size 0 still returns all six. The keyword ignores case
  // and outer spaces, looks in remarks too, and may run over name and remark, as "beta i18n_1 走"
  // does.
  struct Case {
    std::string type, status, keyword;
    std::int64_t page, pageSize;
    std::vector<std::string> want;
    std::int64_t total;
    std::vector<std::string> listings;  // collection?filter of each main listing
  } cases[] = {
      {"",
       "",
       "",
       1,
       20,
       {"主机 Alpha", "面板 Beta", "网关 Alpha", "窗帘", "灯光 Gamma", "时间 Delta"},
       6,
       {"device_models/records?page=1&perPage=1000&sort=%40rowid",
        "base_classes/records?page=1&perPage=1000&sort=%40rowid",
        "condition_models/records?page=1&perPage=1000&sort=%40rowid"}},
      {"peripheral",
       "",
       "",
       1,
       20,
       {"面板 Beta", "窗帘"},
       2,
       {"device_models/"
        "records?filter=model_type+%3D+%22peripheral%22&page=1&perPage=1000&sort=%40rowid"}},
      {"peripheral",
       "active",
       "",
       1,
       20,
       {"面板 Beta"},
       1,
       {"device_models/"
        "records?filter=status+%3D+%22active%22+%26%26+model_type+%3D+%22peripheral%22&"
        "page=1&perPage=1000&sort=%40rowid"}},
      {"condition",
       "",
       "",
       1,
       20,
       {"时间 Delta"},
       1,
       {"condition_models/records?page=1&perPage=1000&sort=%40rowid"}},
      {"base_class",
       "",
       "",
       1,
       20,
       {"灯光 Gamma"},
       1,
       {"base_classes/records?page=1&perPage=1000&sort=%40rowid"}},
      // Only device_models is restricted by an unknown type.
      {"lamp",
       "active",
       "",
       1,
       20,
       {"灯光 Gamma"},
       1,
       {"device_models/records?filter=status+%3D+%22active%22+%26%26+model_type+%3D+%22lamp%22&"
        "page=1&perPage=1000&sort=%40rowid",
        "base_classes/records?filter=status+%3D+%22active%22&page=1&perPage=1000&sort=%40rowid",
        "condition_models/"
        "records?filter=status+%3D+%22active%22&page=1&perPage=1000&sort=%40rowid"}},
      {"", "", "  ALPHA ", 1, 20, {"主机 Alpha", "网关 Alpha", "窗帘"}, 3, {}},
      {"", "", "beta i18n_1 走", 1, 20, {"面板 Beta"}, 1, {}},
      {"", "", "", 2, 4, {"灯光 Gamma", "时间 Delta"}, 6, {}},
      {"", "", "", 3, 4, {}, 6, {}},
      {"",
       "",
       "",
       0,
       0,
       {"主机 Alpha", "面板 Beta", "网关 Alpha", "窗帘", "灯光 Gamma", "时间 Delta"},
       6,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + "|" + c.status + "|" + c.keyword + "|" + std::to_string(c.page));
    // Filled by position, so the values have to follow the order of the fields in ModelFilter.
    domain::ModelFilter f{c.type, c.status, c.keyword, c.page, c.pageSize, ""};
    auto page = repo.List(ctx, f);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(names(*page), c.want);
    EXPECT_EQ(page->Total, c.total);
    std::vector<std::string> listings;
    std::size_t archives = 0;
    // Splits the log into archive reads, which are only counted, and main listings, whose targets
    // are compared.
    for (const auto& s : sent()) {
      if (s.starts_with("GET published_xmls/")) {
        ++archives;
      } else {
        // Drops the leading "GET ", four characters.
        listings.push_back(s.substr(4));
      }
    }
    if (!c.listings.empty()) {
      EXPECT_EQ(listings, c.listings);
    }
    // One archive listing per model listed, before keyword and paging.
    if (c.keyword.empty() && c.page == 1) {
      // Keyword rows are left out because content is read for models the keyword then rejects, so
      // there can be more reads than results. Later pages differ for the same reason.
      EXPECT_EQ(archives, c.want.size());
    }
  }
}

TEST_F(RelationalListTest, StatusIsQuotedAndAFailedCollectionFailsTheList) {
  // The status is a"b\c, with a quote and a backslash. The server is asked for the range from a"b
  // up to, but not including, a"c: the last character before the backslash raised by one, which
  // takes in every text that starts with a"b.
  domain::ModelFilter quoted{"condition", "a\"b\\c", "", 1, 20, ""};
  auto none = repo.List(ctx, quoted);
  ASSERT_TRUE(none.has_value());
  // A backslash is read differently by PocketBase before and from v0.39.9: the server narrows
  // by the text before it, the store compares the rest.
  EXPECT_EQ(pb.requests().at(0).param("filter"), R"((status >= 'a"b' && status < 'a"c'))");
  pb.clearRequests();

  // device_models is still listed without trouble, but the call must fail as a whole: a partial
  // page would look like a complete one with fewer models.
  pb.failList("base_classes", 500);
  auto failed = repo.List(ctx, domain::ModelFilter{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "relational: list base_classes: pocketbase: GET "
            "/api/collections/base_classes/records?page=1&perPage=1000&sort=%40rowid -> 500: " +
                PocketBaseStandIn::errorBody(500));
}

// The condition model of a compile: one page of condition models, and the content of the one
// found only; the model is the one the listing of that page gives.
TEST_F(RelationalModelRepositoryTest, ConditionModelFromOnePageAndOneArchive) {
  // Four models set traps: a host with the wanted name that must be passed over, two condition
  // models sharing that name of which the first must win, and one with another name.
  create(model("host", "甲", R"({"Item":{"name":"h"}})"));
  auto first = create(model("condition", "甲", R"({"ConfigConcitons":{"ExecludeMode":{}}})"));
  create(model("condition", "甲", R"({"Item":{"name":"second"}})"));
  create(model("condition", "乙", R"({"Item":{"name":"b"}})"));

  // The qualified name calls the base class version instead of the override, which gives the
  // result the shorter path below has to match.
  auto listed = repo.repository::ModelRepository::FindConditionModel(ctx, "甲");
  // Drops the requests of the base class version, so only those of the override are compared.
  pb.clearRequests();
  auto found = repo.FindConditionModel(ctx, "甲");
  // Two levels of result: the outer one says whether the search worked, the inner one whether a
  // model was found.
  ASSERT_TRUE(found && listed);
  EXPECT_EQ(modelText(*found), modelText(*listed));
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->ModelID, first.ModelID);
  EXPECT_EQ((*found)->ContentJSON, tree(R"({"ConfigConcitons":{"ExecludeMode":{}}})"));
  const std::string archive(
      pb.record("condition_models", first.ModelID)->at("archive_id").as_string());
  // The second condition model named "甲" costs no archive read, as content is fetched only once
  // the model is chosen.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET condition_models/records?page=1&perPage=200&sort=%40rowid",
                        "GET published_xmls/records/" + archive}));

  // No match is a successful search with an empty result, not ErrModelNotFound, and no archive is
  // read for it.
  auto none = repo.FindConditionModel(ctx, "丙");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(sent(), std::vector<std::string>{
                        "GET condition_models/records?page=1&perPage=200&sort=%40rowid"});
}

}  // namespace
