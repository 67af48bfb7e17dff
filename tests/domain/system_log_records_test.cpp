/*
 * Covers the system log entry in its JSON form and the matcher that filters entries. Entries are
 * written and decoded to check optional keys, free-form details and timestamps. The matcher is
 * built from a query and asked two separate questions, whether the entry's fields fit and whether
 * a text contains the keyword, so each table row states both answers.
 */
#include <gtest/gtest.h>

#include "internal/domain/system_log.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

using domain_test::decodeText;
using domain_test::jsonText;

TEST(SystemLogEntryJson, OptionalFieldsAreLeftOutWhenEmpty) {
  SystemLogEntry e;
  e.ID = "log-1";
  e.Level = "info";
  e.Module = "system";
  // Trailing zeros of the fraction are not kept: .120 is written back as .12.
  e.LogTime = *platform::parseRFC3339("2024-05-06T16:45:30.120Z");
  EXPECT_EQ(jsonText(e),
            R"({"id":"log-1","level":"info","module":"system","group":"","operation":"",)"
            R"("message":"","logTime":"2024-05-06T16:45:30.12Z"})");
  e.Details = bj::object{};  // present but empty: still left out
  EXPECT_EQ(jsonText(e).find("details"), std::string::npos);
}

// The time keeps the offset it was sent with, +08:00, and is not converted to UTC.
TEST(SystemLogEntryJson, DetailsAreFreeFormWithSortedKeys) {
  SystemLogEntry e;
  ASSERT_TRUE(
      decodeText(R"({"level":"warn","details":{"z":1,"a":{"c":true,"b":"x"}},"userName":"admin",)"
                 R"("hotelId":1001,"source":"web","logTime":"2024-01-02T03:04:05+08:00"})",
                 e));
  EXPECT_EQ(jsonText(e),
            R"({"id":"","level":"warn","module":"","group":"","operation":"","message":"",)"
            R"("details":{"a":{"b":"x","c":true},"z":1},"userName":"admin","hotelId":1001,)"
            R"("source":"web","logTime":"2024-01-02T03:04:05+08:00"})");
}

TEST(SystemLogEntryJson, BadValuesFail) {
  for (const char* body : {R"({"details":"text"})", R"({"details":[1]})", R"({"hotelId":"1001"})",
                           R"({"logTime":"yesterday"})", R"({"logTime":12})", R"({"message":1})"}) {
    SCOPED_TRACE(body);
    SystemLogEntry e;
    EXPECT_FALSE(decodeText(body, e));
  }
  // Null is not a bad value: the time stays zero and the details stay unset, so the decode
  // succeeds.
  SystemLogEntry e;
  ASSERT_TRUE(decodeText(R"({"logTime":null,"details":null})", e));
  EXPECT_TRUE(e.LogTime.isZero());
  EXPECT_FALSE(e.Details);
}

SystemLogQuery query(std::string level, std::string module, std::string group,
                     std::string keyword) {
  SystemLogQuery q;
  q.Level = std::move(level);
  q.Module = std::move(module);
  q.Group = std::move(group);
  q.Keyword = std::move(keyword);
  return q;
}

// An empty filter accepts any value, but a set one compares exactly, so WARN does not match warn.
// The keyword is trimmed and case-folded, also beyond ASCII: " Publish OK " is found in "配置
// publish ok", and Ä matches ä. The row with a quote inside the level shows that it is compared as
// an ordinary character.
TEST(SystemLogMatcher, FiltersAreExactAndTheKeywordIgnoresCase) {
  SystemLogEntry e;
  e.Level = "warn";
  e.Module = "config";
  e.Group = "publish";
  struct Case {
    SystemLogQuery q;
    std::string text;
    bool fields;
    bool keyword;
  } cases[] = {
      {query("", "", "", ""), "", true, true},
      {query("warn", "", "", ""), "", true, true},
      {query("WARN", "", "", ""), "", false, true},
      {query("warn", "config", "publish", ""), "", true, true},
      {query("", "", "compile", ""), "", false, true},
      {query("", "", "", " Publish OK "), "配置 publish ok", true, true},
      {query("", "", "", "ÄNDERUNG"), "änderung gespeichert", true, true},
      {query("", "", "", "lost"), "publish ok", true, false},
      {query("w\"arn", "", "", ""), "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q.Level + "|" + c.q.Group + "|" + c.q.Keyword);
    SystemLogMatcher m(c.q);
    EXPECT_EQ(m.fieldsMatch(e), c.fields);
    EXPECT_EQ(m.keywordIn(c.text), c.keyword);
  }
}

}  // namespace
}  // namespace domain
