/*
 * Exercises the JSON layer in both directions: values to text through toText, text to values
 * through parse, and request bodies to records through decodeBody. A record type takes part by
 * having a decodeJson overload that lists its keys with json::Fields; Rec does so for its scalar,
 * list and raw members, and Inner for the elements of a list inside Rec. Failures come back as
 * results to be tested, and a refused parse carries ErrDecode.
 */
#include "internal/platform/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace json = platform::json;
namespace bj = platform::json::bj;

namespace {

// Records a test failure when the value cannot be written, but returns an empty text so the
// caller's own comparison still runs.
std::string text(const bj::value& v) {
  auto t = json::toText(v);
  EXPECT_TRUE(t.has_value());
  return t.value_or("");
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01\b\f\x1f", 4), R"("\u0001\u0008\u000c\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"主灯", "\"主灯\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe4\xb8", R"("\ufffd\ufffd")"},            // truncated sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text(bj::value(c.in)), c.want);
  }
}

TEST(JsonWrite, Numbers) {
  // Doubles are written as plain decimals from 1e-6 up to, but not including, 1e21; the cases
  // outside that range take an exponent. Whole doubles lose their point, and places beyond the
  // shortest digits are filled with zeros: 12345678901234567168.0 gives 12345678901234567 followed
  // by 000.
  struct Case {
    bj::value in;
    std::string want;
  } cases[] = {
      {bj::value(0), "0"},
      {bj::value(-42), "-42"},
      {bj::value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {bj::value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {bj::value(1.0), "1"},
      {bj::value(1.5), "1.5"},
      {bj::value(0.1), "0.1"},
      {bj::value(-0.000001), "-0.000001"},
      {bj::value(1e-7), "1e-07"},
      {bj::value(1e20), "100000000000000000000"},
      {bj::value(1e21), "1e+21"},
      {bj::value(123456789.125), "123456789.125"},
      {bj::value(0.0), "0"},
      {bj::value(12345678901234567168.0), "12345678901234567000"},
      {bj::value(-2.5e-5), "-0.000025"},
      {bj::value(1e-6), "0.000001"},
      {bj::value(123.0), "123"},
      {bj::value(-0.0), "-0"},
      {bj::value(-7.0), "-7"},
      {bj::value(9007199254740991.0), "9007199254740991"},
      {bj::value(-9007199254740991.0), "-9007199254740991"},
      {bj::value(9007199254740992.0), "9007199254740992"},
      {bj::value(9007199254740994.0), "9007199254740994"},
      {bj::value(4503599627370495.5), "4503599627370495.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(text(c.in), c.want);
  }
}

// The significant digits of a number's text: no sign, point, exponent or leading and trailing
// zeros.
std::string significantDigits(std::string_view t) {
  // For -0.000025 the digits collected are 0000025, of which 25 remains. Cutting at e keeps the
  // exponent's digits out, so 1e+21 leaves 1.
  std::string digits;
  for (char c : t.substr(0, t.find('e')))
    if (c >= '0' && c <= '9') digits += c;
  // For a zero the search gives npos; the minimum turns that into erasing the whole string, and
  // the next line then erases from npos + 1, which is 0.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

TEST(JsonWrite, DoublesAreTheirShortestDigitsAndReadBackAsThemselves) {
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 20000; ++i) {
    // Any finite bit pattern, and whole numbers around the largest exact ones.
    double d = std::bit_cast<double>(random());
    if (!std::isfinite(d)) continue;
    // Odd rounds become whole multiples of 2^51: 2^1000 is scaled to 1, multiplied by 4 and raised
    // to 2^53. Anything below 2^998 truncates to zero, which the next line may turn into -0.0.
    if (i % 2 == 1) d = std::ldexp(std::trunc(std::ldexp(std::fabs(d), -1000) * 4), 51);
    if (i % 4 == 3) d = -d;
    const std::string t = text(bj::value(d));
    SCOPED_TRACE(t);
    const double back = std::strtod(t.c_str(), nullptr);
    EXPECT_EQ(back, d);
    // Comparing with == treats 0 and -0 as equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(back), std::signbit(d));
    char shortest[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double.
    // Only the digits are compared, since toText may lay out the number differently.
    auto r = std::to_chars(shortest, shortest + sizeof shortest, d, std::chars_format::scientific);
    EXPECT_EQ(significantDigits(t), significantDigits(std::string_view(shortest, r.ptr)));
  }
}

TEST(JsonWrite, NonFiniteFails) {
  // One element that cannot be written makes the whole array fail.
  bj::array a{1, std::numeric_limits<double>::infinity()};
  EXPECT_FALSE(json::toText(a).has_value());
  EXPECT_FALSE(json::toText(bj::value(std::nan(""))).has_value());
}

// Sorting reaches nested objects, including the one inside the array d, while plain writing keeps
// the order of the input.
TEST(JsonWrite, ObjectsKeepOrderAndSortedKeysSorts) {
  auto v = json::parse(R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":null}})").value();
  EXPECT_EQ(text(v), R"({"b":1,"a":{"d":[{"z":1,"y":2}],"c":null}})");
  EXPECT_EQ(text(json::sortedKeys(v)), R"({"a":{"c":null,"d":[{"y":2,"z":1}]},"b":1})");
}

TEST(JsonWrite, ListsNullWhenNeverSet) {
  std::optional<std::vector<std::string>> never, empty = std::vector<std::string>{};
  EXPECT_EQ(text(json::toValue(never)), "null");
  EXPECT_EQ(text(json::toValue(empty)), "[]");
}

TEST(JsonParse, AcceptsAndRefuses) {
  // Text after the first complete value is ignored, but an unfinished value is refused. Nesting is
  // accepted at 10000 levels and refused at 10001, and 1e400 is refused because it exceeds the
  // range of a double.
  struct Case {
    std::string in;
    bool ok;
  } cases[] = {
      {"", false},
      {"   ", false},
      {"{", false},
      {"{\"a\":1} trailing garbage", true},
      {"[1,2] [3]", true},
      {"nul", false},
      {"null", true},
      {"1e400", false},
      {"{\"a\":\"\xff\"}", true},
      {std::string(10000, '[') + std::string(10000, ']'), true},
      {std::string(10001, '[') + std::string(10001, ']'), false},
      {std::string(200000, '['), false},
  };
  for (const auto& c : cases) {
    // Keeps the trace short for the inputs made of thousands of brackets.
    SCOPED_TRACE(c.in.substr(0, 40));
    auto v = json::parse(c.in);
    EXPECT_EQ(v.has_value(), c.ok);
    if (!v) {
      EXPECT_TRUE(v.error().is(json::ErrDecode));
    }
  }
}

struct Inner {
  std::int64_t n = 0;
};
platform::Status decodeJson(const bj::value& v, Inner& r) {
  return json::Fields().add("n", r.n).decode(v);
}

struct Rec {
  std::string name;
  std::int64_t count = 0;
  int small = 0;
  std::uint8_t byte = 0;
  std::uint64_t wide = 0;
  bool flag = false;
  double ratio = 0;
  // The optional tells null, which leaves it unset, from [], which sets an empty list.
  std::optional<std::vector<std::string>> tags;
  std::vector<Inner> inners;
  bj::value params;
  std::string Name;  // folds to the same key as `name`
};
platform::Status decodeJson(const bj::value& v, Rec& r) {
  return json::Fields()
      .add("name", r.name)
      .add("count", r.count)
      .add("small", r.small)
      .add("byte", r.byte)
      .add("wide", r.wide)
      .add("flag", r.flag)
      .add("ratio", r.ratio)
      .add("tags", r.tags)
      .add("inners", r.inners)
      .add("params", r.params)
      .decode(v);
}

TEST(JsonDecode, Records) {
  // Keys match without regard to case, and the later of two matching keys wins. Integers must fit
  // their member exactly: 1e2 is accepted as 100, 1.5 is refused, and 256 or -1 for the byte is
  // refused rather than wrapped. Unknown keys are skipped.
  struct Case {
    std::string body;
    bool ok;
    // Null for the refused bodies, where only the outcome is checked.
    std::function<void(const Rec&)> check;
  } cases[] = {
      {R"({"NAME":"x","Count":3,"FLAG":true})", true,
       [](const Rec& r) {
         EXPECT_EQ(r.name, "x");
         EXPECT_EQ(r.count, 3);
         EXPECT_TRUE(r.flag);
       }},
      {R"({"name":"a","Name":"b"})", true, [](const Rec& r) { EXPECT_EQ(r.name, "b"); }},
      {R"({"name":"a","name":"c"})", true, [](const Rec& r) { EXPECT_EQ(r.name, "c"); }},
      {R"({"unknown":[1,2],"count":1})", true, [](const Rec& r) { EXPECT_EQ(r.count, 1); }},
      {R"({"count":1e2})", true, [](const Rec& r) { EXPECT_EQ(r.count, 100); }},
      {R"({"count":1.5})", false, nullptr},
      {R"({"count":9223372036854775808})", false, nullptr},
      {R"({"count":-9223372036854775808})", true,
       [](const Rec& r) { EXPECT_EQ(r.count, std::numeric_limits<std::int64_t>::min()); }},
      {R"({"small":2147483648})", false, nullptr},
      {R"({"byte":256})", false, nullptr},
      {R"({"byte":-1})", false, nullptr},
      {R"({"wide":18446744073709551615})", true,
       [](const Rec& r) { EXPECT_EQ(r.wide, std::numeric_limits<std::uint64_t>::max()); }},
      {R"({"wide":-1})", false, nullptr},
      {R"({"count":"3"})", false, nullptr},
      {R"({"name":3})", false, nullptr},
      {R"({"flag":1})", false, nullptr},
      {R"({"ratio":2})", true, [](const Rec& r) { EXPECT_EQ(r.ratio, 2.0); }},
      {R"({"name":null,"tags":null})", true,
       [](const Rec& r) {
         EXPECT_EQ(r.name, "keep");
         EXPECT_FALSE(r.tags.has_value());
       }},
      {R"({"tags":[]})", true,
       [](const Rec& r) {
         ASSERT_TRUE(r.tags.has_value());
         EXPECT_TRUE(r.tags->empty());
       }},
      {R"({"tags":["a",1]})", false, nullptr},
      {R"({"inners":[{"n":1},null,{"N":3}]})", true,
       [](const Rec& r) {
         // The null element still takes a place in the list, as an Inner with its default n of 0.
         ASSERT_EQ(r.inners.size(), 3u);
         EXPECT_EQ(r.inners[0].n, 1);
         EXPECT_EQ(r.inners[1].n, 0);
         EXPECT_EQ(r.inners[2].n, 3);
       }},
      {R"({"params":{"b":1,"a":[true]}})", true,
       [](const Rec& r) { EXPECT_EQ(json::toText(r.params).value(), R"({"b":1,"a":[true]})"); }},
      {"[1]", false, nullptr},
      {"null", true, [](const Rec& r) { EXPECT_EQ(r.name, "keep"); }},
      {"{\"name\":\"ok\"} {", true, [](const Rec& r) { EXPECT_EQ(r.name, "ok"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Rec r;
    // A value set beforehand tells a name left untouched by null from one that was cleared.
    r.name = "keep";
    auto st = json::decodeBody(c.body, r);
    EXPECT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().message());
    if (st && c.check) c.check(r);
  }
}

}  // namespace
