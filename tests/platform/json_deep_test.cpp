/*
 * Checks the JSON writers: plain output in member order, a sorted copy, and sorted output appended
 * directly to a string. The two sorted ways must give the same text, so each serves as a check on
 * the other. Values holding an infinity must make the writers fail.
 */
#include <gtest/gtest.h>

#include "internal/platform/json.h"

namespace {

namespace json = platform::json;

// Values nested as deep as the reader accepts are written and key-sorted without running out
// of call stack.
TEST(JSONDepth, DeepestReadableValuesWriteAndSort) {
  constexpr std::size_t kDepth = json::kMaxDepth - 1;
  std::string text;
  // Even levels open an object and odd ones an array, so both kinds of nesting are covered. In the
  // objects z stands before a, which gives the sort something to move at each of those levels.
  for (std::size_t i = 0; i < kDepth; ++i) text += i % 2 ? "[" : R"({"z":1,"a":)";
  text += "\"x\"";
  for (std::size_t i = kDepth; i-- > 0;) text += i % 2 ? "]" : "}";
  auto v = json::parse(text);
  ASSERT_TRUE(v) << v.error().message();

  auto written = json::toText(*v);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, text);

  auto sorted = json::toText(json::sortedKeys(*v));
  ASSERT_TRUE(sorted);
  std::string want;
  for (std::size_t i = 0; i < kDepth; ++i) want += i % 2 ? "[" : R"({"a":)";
  want += "\"x\"";
  // Once a comes first, z follows the nested value, so it moves from the opening text to the
  // closing text.
  for (std::size_t i = kDepth; i-- > 0;) want += i % 2 ? "]" : R"(,"z":1})";
  EXPECT_EQ(*sorted, want);

  std::string direct;
  ASSERT_TRUE(json::writeSorted(direct, *v));
  EXPECT_EQ(direct, want);
}

TEST(JSONWrite, ContainersAndSeparators) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"[]", "[]"},
      {"{}", "{}"},
      {"[[],{},[1,[2,{}]]]", "[[],{},[1,[2,{}]]]"},
      {R"({"b":{"c":[true,null]},"a":"<"})", R"({"b":{"c":[true,null]},"a":"\u003c"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(*json::toText(*json::parse(c.in)), c.want);
  }
  EXPECT_EQ(*json::toText(json::sortedKeys(*json::parse(R"({"b":[{"y":1,"x":2}],"a":{}})"))),
            R"({"a":{},"b":[{"x":2,"y":1}]})");
}

// JSON has no infinity, and the failure must come up through both the object and the array around
// it.
TEST(JSONWrite, NonFiniteInsideContainersFails) {
  json::bj::value v =
      json::bj::array{1, json::bj::object{{"a", std::numeric_limits<double>::infinity()}}};
  EXPECT_FALSE(json::toText(v));
  std::string out;
  EXPECT_FALSE(json::writeSorted(out, v));
}

// Writing with sorted keys appends what writing the sorted copy gives: keys in byte order
// (multi-byte and escaped keys included), every nested object sorted, arrays in their order.
TEST(JSONWrite, WriteSortedIsTheSortedCopyWritten) {
  const char* cases[] = {
      "null",
      "-2.5e-7",
      R"("<\u2028>")",
      "[]",
      "{}",
      R"({"b":1,"a":2,"":3,"B":4})",
      R"({"中":1,"é":2,"z":3,"\u0001":4,"<":5,"\"":6,"\ud83d\ude00":7,"aa":8,"a":9})",
      R"([{"y":{"d":[{"q":1,"p":[{"n":null,"m":{}}]}],"c":true},"x":[]},{"b":"</script>","a":1}])",
      R"({"z":{"z":{"z":{"b":1,"a":2}},"a":[3,{"k":"v","j":[]}]},"a":18446744073709551615})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto v = json::parse(text);
    ASSERT_TRUE(v) << v.error().message();
    // The prefix shows that the writer appends and does not replace.
    std::string out = "prefix";
    ASSERT_TRUE(json::writeSorted(out, *v));
    EXPECT_EQ(out, "prefix" + *json::toText(json::sortedKeys(*v)));
  }
}

}  // namespace
