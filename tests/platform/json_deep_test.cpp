#include <gtest/gtest.h>

#include "internal/platform/json.h"

namespace {

namespace json = platform::json;

// Values nested as deep as the reader accepts are written and key-sorted without running out
// of call stack.
TEST(JSONDepth, DeepestReadableValuesWriteAndSort) {
  constexpr std::size_t kDepth = json::kMaxDepth - 1;
  std::string text;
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
  for (std::size_t i = kDepth; i-- > 0;) want += i % 2 ? "]" : R"(,"z":1})";
  EXPECT_EQ(*sorted, want);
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

TEST(JSONWrite, NonFiniteInsideContainersFails) {
  json::bj::value v =
      json::bj::array{1, json::bj::object{{"a", std::numeric_limits<double>::infinity()}}};
  EXPECT_FALSE(json::toText(v));
}

}  // namespace
