/*
 * Checks the helpers that read loosely typed PocketBase records, and the quoting of text inside
 * filters. Most tests are tables: a JSON snippet is placed under one field of a record, and the
 * helper must return either the value or its fallback. The list and object readers accept a field
 * that holds the value itself or text containing it as JSON, and they are stricter with the text
 * form.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <optional>

#include "internal/platform/quote.h"
#include "internal/repository/pocketbase/values.h"

namespace {

namespace bj = boost::json;
using pocketbase::Record;

// A record holding `json` under the field "f" ("{}" when `json` is empty: field missing).
Record withField(const std::string& json) {
  if (json.empty()) return {};
  // The snippet is pasted in unquoted, so a case that wants a text must bring its own quotes: 12
  // is a number, "12" a text. Malformed JSON throws here.
  return bj::parse("{\"f\":" + json + "}").as_object();
}

// Fractions are cut toward zero, so -3.5 gives -3. 9007199254740993 is 2^53 + 1, which a double
// cannot hold, so it comes out right only if integers are not read through one. Texts and booleans
// are not converted and give 0.
TEST(IntVal, NumbersAndFallbacks) {
  struct Case {
    std::string json;
    std::int64_t want;
  } cases[] = {
      {"12", 12},
      {"-7", -7},
      {"12.9", 12},
      {"-3.5", -3},
      {"0.999", 0},
      {"1e3", 1000},
      {"9007199254740993", 9007199254740993},
      {"18446744073709551615", INT64_MAX},  // beyond int64: held at its edge
      {"1e300", INT64_MAX},
      {"-1e300", INT64_MIN},
      {"\"12\"", 0},
      {"true", 0},
      {"null", 0},
      {"[1]", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(pocketbase::intVal(withField(c.json), "f"), c.want);
  }
}

// Both readers run on the same value to show that neither converts: the text "true" is not a true
// flag, and the number 1 is neither.
TEST(PlainFields, TextAndBooleanOrEmpty) {
  struct Case {
    std::string json;
    std::string text;
    bool flag;
  } cases[] = {
      {"\"东区\"", "东区", false},
      {"true", "", true},
      {"false", "", false},
      {"1", "", false},
      {"null", "", false},
      {"\"true\"", "true", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(pocketbase::strVal(withField(c.json), "f"), c.text);
    EXPECT_EQ(pocketbase::boolVal(withField(c.json), "f"), c.flag);
  }
}

// An array drops entries that are not texts, but an array inside a text is refused whole for one
// such entry. An empty list is a value and differs from nullopt, which means there was no list.
TEST(StrSlice, ListsTextsAndFallbacks) {
  using List = std::optional<std::vector<std::string>>;
  struct Case {
    std::string json;
    List want;
  } cases[] = {
      {R"(["a","b"])", List{{"a", "b"}}},
      {R"(["a",1,"b",null,{"x":1}])", List{{"a", "b"}}},
      {R"([])", List{std::vector<std::string>{}}},
      {R"("[\"a\",\"b\"]")", List{{"a", "b"}}},
      {R"(" [\"名称\"] ")", List{{"名称"}}},
      {R"("not a list")", std::nullopt},
      {R"("[\"a\",1]")", std::nullopt},
      {R"("{\"a\":1}")", std::nullopt},
      {R"("[\"a\"] trailing")", std::nullopt},
      {R"("null")", std::nullopt},
      {R"("")", std::nullopt},
      {"5", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(pocketbase::strSlice(withField(c.json), "f"), c.want);
  }
}

TEST(JsonMap, ObjectsAndFallbacks) {
  struct Case {
    std::string json;
    std::optional<std::string> want;  // the object as JSON text
  } cases[] = {
      {R"({"a":1,"b":{"c":[true]}})", R"({"a":1,"b":{"c":[true]}})"},
      {R"("{}")", "{}"},
      {R"("{\"k\":\"值\"}")", R"({"k":"值"})"},
      {R"("[1,2]")", std::nullopt},
      {R"("{broken")", std::nullopt},
      {R"("null")", std::nullopt},
      {"[]", std::nullopt},
      {"3", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto got = pocketbase::jsonMap(withField(c.json), "f");
    // Must stop the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      // Compared as parsed values, so key order and spacing do not matter.
      EXPECT_EQ(bj::value(*got), bj::parse(*c.want));
    }
  }
}

// Within an array 2.7 becomes 2 and entries that are not numbers are dropped; within a text a
// single fraction such as 6.5 refuses the list.
TEST(IntSlice, NumbersTruncatedOthersDropped) {
  using List = std::optional<std::vector<std::int64_t>>;
  struct Case {
    std::string json;
    List want;
  } cases[] = {
      {R"([1,2.7,"3"])", List{{1, 2}}},
      {R"([-1.9,true,null,4])", List{{-1, 4}}},
      {R"([])", List{std::vector<std::int64_t>{}}},
      {R"("[5,6]")", List{{5, 6}}},
      {R"("[5,6.5]")", std::nullopt},
      {R"("[\"5\"]")", std::nullopt},
      {R"("nope")", std::nullopt},
      {"7", std::nullopt},
      {"{}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(pocketbase::intSlice(withField(c.json), "f"), c.want);
  }
}

struct Loop {
  std::string name;
  std::int64_t count = 0;
};

// decodeJSONSlice<Loop> finds this through its Loop argument, so it has to stay in the same
// namespace as Loop.
platform::Status decodeJson(const bj::value& v, Loop& l) {
  return platform::json::Fields().add("name", l.name).add("count", l.count).decode(v);
}

TEST(DecodeJSONSlice, ObjectsToRecords) {
  // Covers an unknown key, a key in other letter case, and an empty record, whose fields keep
  // their defaults.
  std::vector<Record> items = {
      bj::parse(R"({"name":"a","count":2,"extra":true})").as_object(),
      bj::parse(R"({"NAME":"b"})").as_object(),
      Record{},
  };
  auto loops = pocketbase::decodeJSONSlice<Loop>(items);
  ASSERT_TRUE(loops.has_value());
  ASSERT_EQ(loops->size(), 3u);
  EXPECT_EQ((*loops)[0].name, "a");
  EXPECT_EQ((*loops)[0].count, 2);
  EXPECT_EQ((*loops)[1].name, "b");
  EXPECT_EQ((*loops)[1].count, 0);
  EXPECT_EQ((*loops)[2].name, "");

  EXPECT_EQ(pocketbase::decodeJSONSlice<Loop>({})->size(), 0u);
  // A field of the wrong type fails the whole list.
  EXPECT_FALSE(pocketbase::decodeJSONSlice<Loop>({bj::parse(R"({"count":"2"})").as_object()}));
  // Unlike intVal, decoding does not cut 1.5 down to 1.
  EXPECT_FALSE(pocketbase::decodeJSONSlice<Loop>({bj::parse(R"({"count":1.5})").as_object()}));
}

// Text values inside filters are written "%q": a value can never end the quoted text early.
TEST(FilterQuoting, ValuesStayInsideTheirQuotes) {
  // In the third case the inner quotes come out as \", so the || stays part of the text and adds
  // no condition. The NUL case passes its length of 4, as the string would otherwise end before
  // that byte.
  struct Case {
    std::string value, want;
  } cases[] = {
      {"MCU", R"("MCU")"},
      {"东区 酒店", R"("东区 酒店")"},
      {R"(a" || id != ")", R"("a\" || id != \"")"},
      {R"(back\slash)", R"("back\\slash")"},
      {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
      {std::string("nul\x00", 4), R"("nul\x00")"},
      {"\xff", R"("\xff")"},
      {"\u200b", R"("\u200b")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ("type = " + platform::quote(c.value), "type = " + c.want);
  }
}

}  // namespace
