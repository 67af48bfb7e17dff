#include "internal/repository/pocketbase/system_log_repository.h"

#include <gtest/gtest.h>

#include "internal/platform/json.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using support::PocketBaseStandIn;

const std::string kRecords = "/api/collections/system_logs/records";

class SystemLogRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entries in the order they were added, with every field the listing looks at.
    struct Seed {
      const char *level, *module, *group, *operation, *message;
    } seeds[] = {
        {"info", "config", "publish", "publish", "发布成功"},
        {"warn", "config", "publish", "compile", "Publish slow"},
        {"warn", "model", "import", "import", "导入完成"},
        {"warn", "config", "edit", "SAVE", "保存"},
        {"a\"b", "config", "", "", "quoted level"},
    };
    for (const auto& s : seeds) {
      auto rec = pb.seed("system_logs", {{"level", s.level},
                                         {"module", s.module},
                                         {"group", s.group},
                                         {"operation", s.operation},
                                         {"message", s.message}});
      // Ids are kept in seeding order, so the cases can name entries by index.
      ids.emplace_back(rec["id"].as_string());
    }
    pb.clearRequests();
  }

  PocketBaseStandIn pb;
  // Members are initialised in declaration order: the client needs `pb` for its address and token,
  // and `logs` needs the client.
  std::shared_ptr<pocketbase::Client> client =
      std::make_shared<pocketbase::Client>(pb.url(), pb.superuserToken());
  pocketbase::systemLogRepository logs{client};
  platform::Context ctx;
  std::vector<std::string> ids;
};

TEST_F(SystemLogRepositoryTest, ListFiltersOnTheServerAndInMemory) {
  // The query's values are page, page size, level, module, group and keyword. In "level and group"
  // the server is asked for level "warn" alone, which matches entries 1, 2 and 3; the group
  // "publish" then leaves entry 1, and the total is 1 because it is counted after that step. A
  // value holding a double quote is sent in single quotes, so it stays one literal.
  struct Case {
    std::string name;
    domain::SystemLogQuery query;
    std::string wantFilter;  // as sent, form-decoded
    std::vector<int> want;   // seed indexes of the page
    std::int64_t wantTotal;
  } cases[] = {
      {"no filter", {}, "", {0, 1, 2, 3, 4}, 5},
      {"level and group", {1, 20, "warn", "", "publish", ""}, R"(level = "warn")", {1}, 1},
      {"level and module",
       {1, 20, "warn", "config", "", ""},
       R"(level = "warn" && module = "config")",
       {1, 3},
       2},
      {"module alone", {1, 20, "", "model", "", ""}, R"(module = "model")", {2}, 1},
      // The keyword is trimmed and lower-cased and searches message and operation.
      {"keyword in the operation", {1, 20, "", "", "", "  save "}, "", {3}, 1},
      {"keyword in the message", {1, 20, "", "", "", "PUBLISH"}, "", {0, 1}, 2},
      {"quoted level is a literal", {1, 20, "a\"b", "", "", ""}, R"(level = 'a"b')", {4}, 1},
      {"level trying to widen the filter",
       {1, 20, R"(x" || level != ")", "", "", ""},
       R"(level = 'x" || level != "')",
       {},
       0},
      {"page 0 size 0 is the first 20", {0, 0, "", "", "", ""}, "", {0, 1, 2, 3, 4}, 5},
      {"second page of two", {2, 2, "", "", "", ""}, "", {2, 3}, 5},
      {"page past the end", {4, 2, "", "", "", ""}, "", {}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = logs.List(ctx, c.query);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    std::vector<std::string> got, want;
    for (const auto& e : page->Items) got.push_back(e.ID);
    for (int i : c.want) want.push_back(ids[i]);
    EXPECT_EQ(got, want);
    // The total covers all matches, not the page: page 2 of size 2 skips (2 - 1) * 2 = 2 entries
    // and returns entries 2 and 3, with a total of 5.
    EXPECT_EQ(page->Total, c.wantTotal);
    auto sent = pb.requests();
    pb.clearRequests();
    // One request per listing, whatever page is asked for, since the page is cut from the entries
    // already fetched.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, kRecords);
    EXPECT_EQ(sent[0].param("filter"), c.wantFilter);
    // Without a level or module the parameter must be missing from the query altogether, not sent
    // with an empty value.
    EXPECT_EQ(sent[0].query.find("filter=") != std::string::npos, !c.wantFilter.empty());
  }
}

TEST_F(SystemLogRepositoryTest, ListReadsEveryFieldWithTheCreationTime) {
  // `details` is stored as text that holds JSON and `hotel_id` as a floating-point number; the
  // entry must give back a parsed object and the integer 1001.
  auto rec = pb.seed("system_logs", {{"level", "error"},
                                     {"module", "io"},
                                     {"details", R"({"b":2,"a":1})"},
                                     {"user_name", "alice"},
                                     {"hotel_id", 1001.0},
                                     {"source", "web"}});
  auto page = logs.List(ctx, {1, 20, "error", "", "", ""});
  ASSERT_TRUE(page.has_value()) << page.error().message();
  ASSERT_EQ(page->Items.size(), 1u);
  const auto& e = page->Items[0];
  EXPECT_EQ(e.ID, rec["id"].as_string());
  ASSERT_TRUE(e.Details.has_value());
  // Keys are sorted first, so the comparison does not depend on the order in which they were
  // stored.
  EXPECT_EQ(*platform::json::toText(platform::json::sortedKeys(*e.Details)), R"({"a":1,"b":2})");
  EXPECT_EQ(e.UserName, "alice");
  EXPECT_EQ(e.HotelID, 1001);
  EXPECT_EQ(e.Source, "web");
  std::string created(rec["created"].as_string());
  // PocketBase puts a space between date and time, at index 10, where RFC 3339 has a "T".
  created[10] = 'T';
  EXPECT_EQ(e.LogTime, *platform::parseRFC3339(created));

  pb.failList("system_logs", 500);
  // Even a default query asks for page 1 with 1000 per page. The error text carries the method,
  // the target with its query, the status and the answer's body.
  auto failed = logs.List(ctx, {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "pocketbase: GET " + kRecords +
                "?page=1&perPage=1000&sort=%40rowid -> 500: " + PocketBaseStandIn::errorBody(500));
}

TEST_F(SystemLogRepositoryTest, CreateSendsNineFieldsAndTakesIdAndTime) {
  // The "full" entry brings its own id and time. The time is not in the body sent, and both are
  // replaced by the stored record's values.
  struct Case {
    std::string name;
    domain::SystemLogEntry entry;
    std::string wantBody;
  } cases[] = {
      {"bare",
       {},
       R"({"level":"","module":"","group":"","operation":"","message":"",)"
       R"("details":null,"user_name":"","hotel_id":0,"source":""})"},
      {"full",
       {"log-9", "warn", "config", "publish", "publish", "发布", bj::object{{"v", 2}}, "bob", 7,
        "web", *platform::parseRFC3339("2024-05-06T16:45:30+08:00")},
       R"({"level":"warn","module":"config","group":"publish","operation":"publish",)"
       R"("message":"发布","details":{"v":2},"user_name":"bob","hotel_id":7,"source":"web"})"},
  };
  // Taken by copy because `Create` writes the id and time into the entry it is given.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(logs.Create(ctx, c.entry).has_value());
    auto sent = pb.requests();
    pb.clearRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, kRecords);
    EXPECT_EQ(sent[0].bodyWithoutId(), c.wantBody);
    auto stored = pb.records("system_logs").back();
    EXPECT_EQ(c.entry.ID, stored["id"].as_string());
    std::string created(stored["created"].as_string());
    created[10] = 'T';
    EXPECT_EQ(c.entry.LogTime, *platform::parseRFC3339(created));
  }

  pb.answerNext(1, 400);
  domain::SystemLogEntry entry;
  auto failed = logs.Create(ctx, entry);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "pocketbase: POST " + kRecords + " -> 400: " + PocketBaseStandIn::errorBody(400));
  // A refused create leaves the caller's id as it was.
  EXPECT_EQ(entry.ID, "");
}

TEST(SystemLogEntryReader, CreationTimeForms) {
  struct Case {
    std::string created;
    std::string want;  // RFC 3339 of the instant; empty for the zero time
  } cases[] = {
      {"2024-05-06 08:45:30.500Z", "2024-05-06T08:45:30.5Z"},
      {"2024-05-06T08:45:30Z", "2024-05-06T08:45:30Z"},
      {"", ""},
      {"yesterday", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.created);
    // A missing or unreadable time gives the zero time, not an error, so one odd record cannot
    // fail the reading.
    auto e = pocketbase::toSystemLogEntry({{"created", c.created}});
    if (c.want.empty()) {
      EXPECT_TRUE(e.LogTime.isZero());
    } else {
      EXPECT_EQ(e.LogTime, *platform::parseRFC3339(c.want));
    }
  }
}

}  // namespace
