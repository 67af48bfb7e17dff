// The two template stores: the approval flow they share and the field mapping of each.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "internal/platform/json.h"
#include "internal/repository/pocketbase/config_template_repository.h"
#include "internal/repository/pocketbase/device_template_repository.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using support::PocketBaseStandIn;

std::string text(const bj::value& v) {
  return *platform::json::toText(v);
}
// Unset raw JSON prints as "null", so the case tables can use one word for an absent config
// whichever overload is called.
std::string text(const platform::json::RawJson& raw) {
  return raw.empty() ? "null" : raw.text();
}

class TemplateRepositoryTest : public ::testing::Test {
 protected:
  // Returns the id the server gave the record, for use in later calls and expected paths.
  std::string seed(const std::string& collection, bj::object fields) {
    return std::string(pb.seed(collection, std::move(fields))["id"].as_string());
  }
  // Drains the request log into lines of method, target and, when there is one, the body after a
  // space. Because it empties the log, each call covers just the requests made since the last one,
  // and comparing the whole list also fixes their number and order.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : pb.requests()) {
      out.push_back(r.method + " " + r.target() + (r.body.empty() ? "" : " " + r.bodyWithoutId()));
    }
    pb.clearRequests();
    return out;
  }

  // Both stores share this server and client, so their requests land in one log in the order sent.
  // `pb` comes first because the client's initialiser uses it.
  PocketBaseStandIn pb;
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::deviceTemplateRepository devices{client};
  pocketbase::configTemplateRepository configs{client};
  platform::Context ctx;
};

TEST_F(TemplateRepositoryTest, ListsFilterByQuotedStatus) {
  // Four records with three statuses: the approved pair is kept apart by the other two, so the
  // results show both the filtering and the order. The rejected one must turn up in neither
  // listing.
  const std::string a = seed("config_templates", {{"name", "甲"}, {"status", "approved"}});
  seed("config_templates", {{"name", "乙"}, {"status", "pending"}});
  seed("config_templates", {{"name", "丙"}, {"status", "rejected"}});
  const std::string d = seed("config_templates", {{"name", "丁"}, {"status", "approved"}});

  auto approved = configs.List(ctx);
  ASSERT_TRUE(approved.has_value()) << approved.error().message();
  ASSERT_EQ(approved->size(), 2u);
  EXPECT_EQ((*approved)[0].ID, a);
  EXPECT_EQ((*approved)[1].ID, d);
  // `Published` was not seeded: it follows from the status, true for "approved" and false
  // otherwise.
  EXPECT_TRUE((*approved)[0].Published);
  auto pending = configs.ListPending(ctx);
  ASSERT_TRUE(pending.has_value());
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].Name, "乙");
  EXPECT_FALSE((*pending)[0].Published);
  ASSERT_TRUE(devices.List(ctx).has_value());

  // The form-encoded start of `status = "`: a space becomes "+", "=" becomes "%3D" and the quote
  // "%22". Each expected line then adds the status and the closing "%22".
  const std::string query = "?filter=status+%3D+%22";
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET /api/collections/config_templates/records" + query +
                            "approved%22&page=1&perPage=1000&sort=%40rowid",
                        "GET /api/collections/config_templates/records" + query +
                            "pending%22&page=1&perPage=1000&sort=%40rowid",
                        "GET /api/collections/device_templates/records" + query +
                            "approved%22&page=1&perPage=1000&sort=%40rowid",
                    }));

  pb.failList("device_templates", 500);
  auto failed = devices.ListPending(ctx);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "pocketbase: GET /api/collections/device_templates/records" +
                                          query +
                                          "pending%22&page=1&perPage=1000&sort=%40rowid -> 500: " +
                                          PocketBaseStandIn::errorBody(500));
}

// Create: fetch-then-PATCH when the server has the id, else POST with a server-assigned id.
TEST_F(TemplateRepositoryTest, CreateUpdatesAKnownIdElsePosts) {
  const std::string known = seed("config_templates", {{"name", "旧"}, {"status", "approved"}});
  const std::string records = "/api/collections/config_templates/records";
  // One body serves every case: the template goes in as approved and published, yet is written as
  // "pending", so saving a template sends it back through approval.
  const std::string body =
      R"({"name":"新","en_us":"","anchor":"","term_id":"","status":"pending","config":{"z":1}})";
  // The fetch alone decides between update and insert. If it fails for whatever reason, here a 404
  // or a forced 500, the store falls back to POST, so "fetch failing otherwise" ends up with a
  // second record although the id exists.
  struct Case {
    std::string name, id;
    int fetchStatus;  // an answer forced on the fetch; 0 for none
    bool wantKnown;
    std::vector<std::string> wantSent;
  } cases[] = {
      {"known id",
       known,
       0,
       true,
       {"GET " + records + "/" + known, "PATCH " + records + "/" + known + " " + body}},
      {"no id", "", 0, false, {"POST " + records + " " + body}},
      {"unknown id is not kept",
       "ct-9",
       0,
       false,
       {"GET " + records + "/ct-9", "POST " + records + " " + body}},
      {"fetch failing otherwise",
       known,
       500,
       false,
       {"GET " + records + "/" + known, "POST " + records + " " + body}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fetchStatus) pb.answerNext(1, c.fetchStatus);
    domain::ConfigTemplate tpl;
    tpl.ID = c.id;
    tpl.Name = "新";
    tpl.Status = "approved";
    tpl.Published = true;
    tpl.Config = *platform::json::RawJson::fromText(R"({"z":1})");
    auto stored = configs.Create(ctx, tpl);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    EXPECT_EQ(stored->ID == known, c.wantKnown);
    // PocketBase ids have 15 characters, so this also shows that "ct-9" was not taken over as the
    // id.
    EXPECT_EQ(stored->ID.size(), 15u);
    EXPECT_EQ(stored->Status, "pending");
    EXPECT_FALSE(stored->Published);
    EXPECT_EQ(sent(), c.wantSent);
  }
}

TEST_F(TemplateRepositoryTest, ConfigIsSentOnlyAsAnObject) {
  struct Case {
    std::string name;
    bj::value config;
    std::string wantSentConfig;  // empty: left out of the body
    std::string wantRead;        // the text of the stand-in's answer, which sorts keys
  } cases[] = {
      {"object", bj::object{{"b", 1}, {"a", bj::array{2.5}}}, R"({"b":1,"a":[2.5]})",
       R"({"a":[2.5],"b":1})"},
      {"empty object", bj::object{}, "{}", "{}"},
      {"array", bj::array{1, "二"}, "", "null"},
      {"scalar", 5, "", "null"},
      {"absent", nullptr, "", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::ConfigTemplate tpl;
    tpl.Name = "套房";
    (void)platform::json::decodeInto(c.config, tpl.Config);
    auto stored = configs.Create(ctx, tpl);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    // The template has no id, so `Create` makes no fetch and the last request is its POST.
    auto body = pb.requests().back().json().as_object();
    pb.clearRequests();
    if (c.wantSentConfig.empty()) {
      EXPECT_FALSE(body.contains("config"));
    } else {
      EXPECT_EQ(text(body.at("config")), c.wantSentConfig);
    }
    EXPECT_EQ(text(stored->Config), c.wantRead);
  }
}

TEST_F(TemplateRepositoryTest, ConfigReadWithJsonMap) {
  // A config may be stored as an object or as text holding one, and the text is parsed once more.
  // Whatever does not end up as an object is treated as unset.
  struct Case {
    std::string name;
    bj::value stored;
    std::string want;
  } cases[] = {
      {"object", bj::object{{"a", 1}}, R"({"a":1})"},
      {"text holding an object", R"({"k":[1,2]})", R"({"k":[1,2]})"},
      {"text holding a list", "[1]", "null"},
      {"null", nullptr, "null"},
      {"number", 3, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is passed straight to the reader, so forms the store would not write itself can
    // be tested without a server.
    auto tpl = pocketbase::toConfigTemplate(
        {{"id", "x"}, {"name", "n"}, {"status", "approved"}, {"config", c.stored}});
    EXPECT_EQ(text(tpl.Config), c.want);
    EXPECT_TRUE(tpl.Published);
  }
}

TEST_F(TemplateRepositoryTest, ConfigKeptAsTheTextSentAndAnswered) {
  // Numbers that a parse and rewrite could change: "1.0" and "1.50" could lose their zeros, "1E+2"
  // its spelling, and the 23-digit integer does not fit in 64 bits. Finding the exact text in the
  // body shows that the config is passed on unparsed.
  const std::string exact = R"({"b":1.0,"a":1E+2,"c":[1.50,-0.0,12345678901234567890123]})";
  domain::ConfigTemplate tpl;
  tpl.Name = "套房";
  tpl.Config = *platform::json::RawJson::fromText(exact);
  ASSERT_TRUE(configs.Create(ctx, tpl).has_value());
  EXPECT_NE(pb.requests().back().body.find(R"("config":)" + exact), std::string::npos)
      << pb.requests().back().body;

  // Reading drops the whitespace between tokens but keeps each number's spelling, so ` 1.0 ` stays
  // `1.0`. For text holding an object the string escapes are removed first, then the same rule
  // applies. Lists give an empty text.
  struct Case {
    std::string name, answered, want;
  } cases[] = {
      {"object", " { \"b\" : 1.0 , \"a\":1E+2 } ", R"({"b":1.0,"a":1E+2})"},
      {"text holding an object", R"("{ \"k\" : 1.50 }")", R"({"k":1.50})"},
      {"text holding a list", R"("[1.0]")", ""},
      {"list", "[1.0]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is written out by hand because the spelling and spacing of the config are what is
    // tested, and building it from JSON values would not keep them.
    pb.answerNext(1, 200,
                  R"({"page":1,"perPage":200,"totalItems":1,"items":[{"id":"x","name":"n",)"
                  R"("status":"approved","config":)" +
                      c.answered + "}]}");
    auto listed = configs.List(ctx);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].Config.text(), c.want);
  }
}

TEST_F(TemplateRepositoryTest, DeviceTemplateWrittenInFull) {
  domain::DeviceTemplate tpl;
  tpl.ID = "";
  tpl.Name = "门口面板";
  tpl.ModelID = "m3";
  tpl.Status = "approved";
  tpl.Published = true;
  // The fifth value of the loop is an empty string, and no key for it appears in the JSON: empty
  // optional fields of a loop are left out. The template's own empty fields, such as `anchor`, are
  // sent as "".
  tpl.InputLoops = std::vector<domain::DeviceTemplateInputLoop>{{1, 2, "按键1", "KEY", "", "t9"}};
  // Set but empty, so it is sent as `[]`, while the lists left unset are sent as null.
  tpl.Events = std::vector<domain::ConfigEvent>{};
  // The device id was not set, and the store fills in "unknown". The approved status is again
  // replaced by "pending", and the answer's `published` is false to match.
  auto stored = devices.Create(ctx, tpl);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  EXPECT_EQ(sent(),
            (std::vector<std::string>{
                "POST /api/collections/device_templates/records "
                R"({"device_id":"unknown","device_name":"","model_id":"m3","name":"门口面板",)"
                R"("en_us":"","anchor":"","term_id":"","status":"pending",)"
                R"("input_loops":[{"loopAddr":1,"devType":2,"name":"按键1","type":"KEY",)"
                R"("termId":"t9"}],"output_loops":null,"events":[],"loop_groups":null})"}));
  // An empty events list comes back unset: it holds no object.
  EXPECT_EQ(text(domain::toJson(*stored)),
            R"({"id":")" + stored->ID +
                R"(","deviceId":"unknown","modelId":"m3","name":"门口面板","status":"pending",)"
                R"("published":false,"inputLoops":[{"loopAddr":1,"devType":2,"name":"按键1",)"
                R"("type":"KEY","termId":"t9"}],"outputLoops":null,"events":null,)"
                R"("loopGroups":null})");
}

TEST_F(TemplateRepositoryTest, DeviceTemplateListsKeepOnlyObjects) {
  // Elements that are not objects are dropped one by one, but an object that cannot be decoded
  // unsets the whole list: `7` costs only itself, while a `loopAddr` of "3" as text gives null.
  // The number 4.0 is accepted as 4. Text holding a list is not parsed, unlike a config stored as
  // text.
  struct Case {
    std::string name;
    bj::value events;
    std::string want;  // the events as read
  } cases[] = {
      {"objects", bj::parse(R"([{"id":"e1","loopAddr":3,"eventType":"单击"}])"),
       R"([{"id":"e1","loopAddr":3,"eventType":"单击","scenes":null}])"},
      {"non-object element dropped",
       bj::parse(R"([{"id":"e1"},7,"x",null,[1],{"id":"e2","loopAddr":4.0}])"),
       R"([{"id":"e1","loopAddr":0,"eventType":"","scenes":null},)"
       R"({"id":"e2","loopAddr":4,"eventType":"","scenes":null}])"},
      {"no object", bj::parse(R"([1,"a"])"), "null"},
      {"not an array", bj::parse(R"({"id":"e1"})"), "null"},
      {"text holding a list", R"([{"id":"e1"}])", "null"},
      {"an object of the wrong shape", bj::parse(R"([{"id":"e1","loopAddr":"3"}])"), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pb.clearRequests();
    // The name is a number here and must read as an empty string without spoiling the other
    // fields. `loop_groups` is valid in each case, which shows that a bad `events` list does not
    // affect its neighbours.
    auto tpl = pocketbase::toDeviceTemplate({{"id", "x"},
                                             {"device_id", "d1"},
                                             {"name", 5},
                                             {"status", "pending"},
                                             {"events", c.events},
                                             {"loop_groups", bj::parse(R"([{"name":"照明"}])")}});
    EXPECT_EQ(text(platform::json::toValue(tpl.Events)), c.want);
    EXPECT_EQ(tpl.Name, "");
    EXPECT_FALSE(tpl.Published);
    ASSERT_TRUE(tpl.LoopGroups.has_value());
    EXPECT_EQ(tpl.LoopGroups->at(0).Name, "照明");
  }
}

// Approve and reject send the status alone; any status can change to any; unknown ids are the
// server's not-found answer.
TEST_F(TemplateRepositoryTest, StatusChangesAndDelete) {
  // The record goes from pending to approved, to rejected and back to approved, so the last
  // approval starts from a rejected status.
  const std::string id = seed("device_templates", {{"name", "面板"}, {"status", "pending"}});
  const std::string path = "/api/collections/device_templates/records/" + id;
  auto approved = devices.Approve(ctx, id);
  ASSERT_TRUE(approved.has_value()) << approved.error().message();
  EXPECT_TRUE(approved->Published);
  auto rejected = devices.Reject(ctx, id);
  ASSERT_TRUE(rejected.has_value());
  EXPECT_EQ(rejected->Status, "rejected");
  EXPECT_FALSE(rejected->Published);
  ASSERT_TRUE(devices.Approve(ctx, id).has_value());
  // The listing asks for approved records, so finding one proves that the second approval reached
  // the server and not just the returned object.
  EXPECT_EQ(devices.List(ctx)->size(), 1u);
  ASSERT_TRUE(devices.Delete(ctx, id).has_value());
  // Each change is a single PATCH with no fetch before it.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "PATCH " + path + R"( {"status":"approved"})",
                        "PATCH " + path + R"( {"status":"rejected"})",
                        "PATCH " + path + R"( {"status":"approved"})",
                        "GET /api/collections/device_templates/records?filter=status+%3D+%22"
                        "approved%22&page=1&perPage=1000&sort=%40rowid",
                        "DELETE " + path,
                    }));

  // Approve and reject share this text because both are a PATCH to the same path and the error
  // does not include the body sent.
  const std::string unknown =
      "pocketbase: PATCH /api/collections/config_templates/records/ct-9 "
      "-> 404: " +
      PocketBaseStandIn::errorBody(404);
  EXPECT_EQ(configs.Approve(ctx, "ct-9").error().message(), unknown);
  EXPECT_EQ(configs.Reject(ctx, "ct-9").error().message(), unknown);
  EXPECT_EQ(configs.Delete(ctx, "ct-9").error().message(),
            "pocketbase: DELETE /api/collections/config_templates/records/ct-9 -> 404: " +
                PocketBaseStandIn::errorBody(404));
}

}  // namespace
