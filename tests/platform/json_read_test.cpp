// Reading JSON text: numbers correctly rounded, strings made valid, whole documents, raw
// values kept as text, and record keys under simple case folding.

#include <gtest/gtest.h>

#include <boost/json/monotonic_resource.hpp>
#include <cmath>
#include <cstring>
#include <limits>

#include "internal/platform/http.h"
#include "internal/platform/json.h"

namespace json = platform::json;
namespace bj = platform::json::bj;

namespace {

// 9007199254740993 is 2^53 + 1, midway between two doubles, so the one with the even significand,
// 9007199254740992, wins; 9007199254740995 goes up to 9007199254740996 for the same reason.
// Numbers too small become zero with their sign kept, zero with a huge exponent is still zero, and
// integers that fit neither 64-bit kind become doubles.
TEST(JsonRead, NumbersAreTheNearestDouble) {
  const double below1 = std::nextafter(1.0, 0.0);
  struct Case {
    std::string in;
    double want;
  } cases[] = {
      {"0.9999999999999999", below1},
      {"1.9999999999999998", std::nextafter(2.0, 0.0)},
      {"99.99999999999999", std::nextafter(100.0, 0.0)},
      {"3.4028234663852886e38", static_cast<double>(std::numeric_limits<float>::max())},
      {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062327e-324", 0.0},  // just below half the smallest subnormal
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"2.2250738585072011e-308", 2.225073858507201e-308},  // largest subnormal
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"9007199254740993.0", 9007199254740992.0},  // half way: to even
      {"9007199254740995.0", 9007199254740996.0},
      {"0.1", 0.1},
      {"1E+2", 100.0},
      {"-1e-400", -0.0},
      {"1e-400", 0.0},
      {"0e999999999999", 0.0},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775808.0},
      {"12345678901234567890123", 1.2345678901234568e22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = json::parse(c.in);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    ASSERT_TRUE(v->is_double());
    // Compared byte by byte because == holds between 0.0 and -0.0, and the sign of -1e-400 must
    // survive.
    EXPECT_EQ(std::memcmp(&v->get_double(), &c.want, sizeof c.want), 0)
        << v->get_double() << " " << c.want;
  }
}

// An integer becomes int64 if it fits, then uint64, then double: 9223372036854775808 is one past
// int64 and 18446744073709551616 one past uint64. A fraction part makes a double even when it is
// zero, so -0.0 keeps its sign while -0 is the integer 0.
TEST(JsonRead, IntegersKeepTheirKind) {
  struct Case {
    std::string in;
    bj::kind kind;
    std::string written;
  } cases[] = {
      {"0", bj::kind::int64, "0"},
      {"-0", bj::kind::int64, "0"},
      {"-0.0", bj::kind::double_, "-0"},
      {"9007199254740993", bj::kind::int64, "9007199254740993"},
      {"9223372036854775807", bj::kind::int64, "9223372036854775807"},
      {"-9223372036854775808", bj::kind::int64, "-9223372036854775808"},
      {"9223372036854775808", bj::kind::uint64, "9223372036854775808"},
      {"18446744073709551615", bj::kind::uint64, "18446744073709551615"},
      {"18446744073709551616", bj::kind::double_, "18446744073709552000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = json::parse(c.in);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->kind(), c.kind);
    EXPECT_EQ(json::toText(*v).value_or("?"), c.written);
  }
}

TEST(JsonRead, StringsBecomeValidUtf8) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"("\ud800")", "\uFFFD"},
      {R"("a\udfffb")", "a\uFFFDb"},
      {R"("\ud800\u0041")", "\uFFFDA"},
      {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\u00e9\/\"\\\b\f\n\r\t")", "\u00e9/\"\\\b\f\n\r\t"},
      {"\"\xff\xe5\xbc\x80\"", "\uFFFD\u5F00"},
      {"\"\xe4\xb8\"", "\uFFFD\uFFFD"},            // truncated sequence
      {"\"\xed\xa0\x80\"", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\"\xc0\xaf\"", "\uFFFD\uFFFD"},            // overlong
      {"\"\xf0\x9f\x98\x80 \xe2\x80\xa8\"", "\U0001F600 \u2028"},
      {"\"" + std::string(40, 'x') + "\xff\"", std::string(40, 'x') + "\uFFFD"},
      // Around the sixteen bytes a short string is first checked in.
      {"\"一二三四五\"", "一二三四五"},
      {"\"一二三四五六\"", "一二三四五六"},
      {"\"abc一二三四五\"", "abc一二三四五"},
      {"\"一二三四\xe4\xb8\"", "一二三四\uFFFD\uFFFD"},
      {"\"一二三四五\xe4\xb8\"", "一二三四五\uFFFD\uFFFD"},
      {"\"一二三\xff四五\"", "一二三\uFFFD四五"},
      {"\"\xff一二三四五\"", "\uFFFD一二三四五"},
      {"\"a\xf0\x9f\x98\x80"
       "b\xf4\x90\x80\x80\"",
       "a\U0001F600b\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\"\xe0\x80\xaf\xed\x9f\xbf\"", "\uFFFD\uFFFD\uFFFD\uD7FF"},
      {R"("a\"b\u4e00")", "a\"b一"},
      {"\"\x7f\"", "\x7f"},
      {"\"" + std::string(20, 'x') + "\\n\xe4\xb8\"", std::string(20, 'x') + "\n\uFFFD\uFFFD"},
  };
  // Each row is read as a lone value, as a key and as an array element. Five Chinese characters
  // take 15 bytes and six take 18, so the rows lie on both sides of sixteen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = json::parse(c.in);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    EXPECT_EQ(std::string(v->as_string()), c.want);
    // Keys are read the same way.
    auto o = json::parse("{" + c.in + ":1}");
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->as_object().contains(c.want));
    // Also with text enough after the string to hold it in one block.
    auto padded = json::parse("[" + c.in + ",\"" + std::string(20, ' ') + "\"]");
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ(std::string(padded->as_array()[0].as_string()), c.want);
  }
}

// Overflow counts as malformed: 1e400 fails although its syntax is right, while 1e-400 reads as
// zero.
TEST(JsonRead, MalformedTextFails) {
  const std::string cases[] = {
      "",         "  ",      "{",           "[1,]",  R"({"a" 1})", R"({"a":1,})",
      "[1 2]",    "[01]",    "1.",          ".5",    "-",          "1e",
      "1e+",      "+1",      "tru",         "nul",   "1e400",      "-1e400",
      "\"\x01\"", R"("\q")", R"("\u12G4")", R"("a)", R"({1:2})",   "\"\\u12\""};
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    auto v = json::parse(c);
    ASSERT_FALSE(v.has_value());
    EXPECT_TRUE(v.error().is(json::ErrDecode));
  }
  // Short strings with text enough after them to be checked in one block.
  const std::string padded[] = {"[\"a\x01\",\"                \"]",
                                "[\"\x1f\",\"                \"]", "[\"\\q\",\"                \"]",
                                "[\"\xe4\xb8\x80\x01\"]           "};
  for (const auto& c : padded) {
    SCOPED_TRACE(c);
    auto v = json::parse(c);
    ASSERT_FALSE(v.has_value());
    // Cuts the padding off and expects the same message, so the text after the string must not
    // change the error. The last row has no comma: find gives npos, substr keeps all of it, and
    // the added bracket comes after the bad byte.
    EXPECT_EQ(v.error().message(), json::parse(c.substr(0, c.find(',')) + "]").error().message());
  }
}

// parse takes the first value and accepts whatever follows; parseDocument and decodeDocument allow
// only white space after it.
TEST(JsonRead, BodiesReadOneValueDocumentsOnlyOne) {
  struct Case {
    std::string in;
    bool body, document;
  } cases[] = {
      {R"({"a":1})", true, true}, {" [1] \n\t\r", true, true}, {R"({"a":1} trailing)", true, false},
      {"[1] [2]", true, false},   {"null x", true, false},     {"1 2", true, false},
      {"01", true, false},  // the value 0, then text
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(json::parse(c.in).has_value(), c.body);
    EXPECT_EQ(json::parseDocument(c.in).has_value(), c.document);
    bj::value any;
    EXPECT_EQ(json::decodeDocument(c.in, any).has_value(), c.document);
  }
}

TEST(JsonRead, IntoAStorageOfTheCallers) {
  // A storage_ptr made from a pointer does not own the resource, so the arena is declared first
  // and outlives both the pointer and the value.
  bj::monotonic_resource arena;
  bj::storage_ptr sp(&arena);
  auto v = json::parse(R"({"a":[1,"two",{"b":null}]})", sp);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->storage().get(), sp.get());
  EXPECT_EQ(json::toText(*v).value_or(""), R"({"a":[1,"two",{"b":null}]})");
}

TEST(JsonRaw, KeptAsWrittenWithoutWhiteSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"({"b":1.0,"a":1E+2,"c":[1.50,-0.0,2.5e-3]})",
       R"({"b":1.0,"a":1E+2,"c":[1.50,-0.0,2.5e-3]})"},
      {" { \"a\" : [ 1 , 2 ] ,\n\"b\":{ } , \"c\" : [ ] } ", R"({"a":[1,2],"b":{},"c":[]})"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"1e400", "1e400"},
      {"-0", "-0"},
      {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
      {R"("\u00e9\/\n")", R"("\u00e9\/\n")"},
      {R"("<a&b>")", R"("\u003ca\u0026b\u003e")"},
      {R"("\u003C")", R"("\u003c")"},
      {"\"\xe2\x80\xa8\xe2\x80\xa9\"", R"("\u2028\u2029")"},
      {R"("\ud800x\udc00")", R"("\ufffdx\ufffd")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {"\"\xff\xe5\xbc\x80\"", "\"\uFFFD\u5F00\""},
      {"[true,false,null]", "[true,false,null]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto raw = json::RawJson::fromText(c.in);
    ASSERT_TRUE(raw.has_value()) << raw.error().message();
    EXPECT_EQ(raw->text(), c.want);
    // Written back as that text, and again the same when read once more.
    EXPECT_EQ(json::toText(json::toValue(*raw)).value_or(""), c.want);
    // Normalizing twice must change nothing more, or text that is saved and read again would
    // drift.
    EXPECT_EQ(json::RawJson::fromText(c.want)->text(), c.want);
  }
  // Text after the value is an error here: "1 2" fails although parse would take the 1.
  for (std::string bad : {"", "{", R"({"a":})", "1 2", "[01]", "\"\x01\""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(json::RawJson::fromText(bad).has_value());
  }
}

// A record with one ordinary member and one kept as text. The key config stands both in
// kRawJsonKeys and in decodeJson, and the two must agree.
struct Holder {
  std::string name;
  json::RawJson config;
  static constexpr std::string_view kRawJsonKeys[] = {"config"};
};
platform::Status decodeJson(const bj::value& v, Holder& h) {
  return json::Fields().add("name", h.name).add("config", h.config).decode(v);
}

// 1e400 is accepted in config, which stays text, but fails in name. A null leaves the text empty,
// a nested key called config is just part of the text, and broken JSON inside config still fails
// the whole body.
TEST(JsonRaw, MembersNamedRawAreReadAsText) {
  struct Case {
    std::string in;
    bool ok;
    std::string want;
  } cases[] = {
      {R"({"name":"a","config":{ "x" : 1.50 }})", true, R"({"x":1.50})"},
      {R"({"CONFIG":[1e400]})", true, "[1e400]"},
      {R"({"config":null})", true, ""},
      {R"({"config":"text"})", true, R"("text")"},
      {R"({"config":{"config":2.0}})", true, R"({"config":2.0})"},
      {R"({"config":{"a":}})", false, ""},
      {R"({"name":1e400})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Holder h;
    auto st = json::decodeBody(c.in, h);
    ASSERT_EQ(st.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(h.config.text(), c.want);
    }
  }
  // A list of records, as the data files hold them.
  std::vector<Holder> list;
  ASSERT_TRUE(json::decodeDocument(R"([{"config":1.0},{"config":[2.50]}])", list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].config.text(), "1.0");
  EXPECT_EQ(list[1].config.text(), "[2.50]");
  // A value built in code is taken as its compact text.
  Holder built;
  ASSERT_TRUE(json::decodeInto(bj::object{{"config", bj::object{{"k", 1.5}}}}, built));
  EXPECT_EQ(built.config.text(), R"({"k":1.5})");
}

// Long s, U+017F, matches s and the Kelvin sign, U+212A, matches k, though each takes more bytes
// than the letter, so comparing byte lengths would go wrong. Both texts must also end together:
// status matches neither statu nor a key with one more letter.
TEST(JsonKeys, MatchUnderSimpleCaseFolding) {
  struct Case {
    std::string record, key;
    bool match;
  } cases[] = {
      {"status", "status", true},
      {"status", "STATUS", true},
      {"status", "\u017Ftatus", true},  // long s
      {"sortOrder", "\u017FORTORDER", true},
      {"kind", "\u212Aind", true},  // Kelvin sign
      {"kind", "\u212AIND", true},
      {"kind", "\u212Bind", false},
      {"id", "\u0130d", false},  // dotted capital I folds to no ASCII letter
      {"status", "statu", false},
      {"status", "status\u017F", false},
      {"s", "\u017F\u017F", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(json::keyMatches(c.record, c.key), c.match);
  }
  // An exact key wins over one that only folds to it, whichever comes first.
  struct Pair {
    std::string status, Status;
  } p;
  auto fields = [&p] { return json::Fields().add("Status", p.Status).add("status", p.status); };
  // Both keys fold to both names. The exact status goes to p.status, and the long s key, which has
  // no exact match, ends in Status, the first one added.
  auto v = json::parse(R"({"\u017Ftatus":"fold","status":"exact"})");
  ASSERT_TRUE(fields().decode(*v));
  EXPECT_EQ(p.status, "exact");
  EXPECT_EQ(p.Status, "fold");
}

// A pair with a broken escape or a semicolon is skipped as if absent, so a later pair of the same
// name can answer: pageSize=%zz&pageSize=5 gives 5. Otherwise the first pair wins, and k without
// an equals sign counts as present with an empty value. A missing name gives the empty string too,
// so the result alone does not tell the two apart.
TEST(QueryPairs, ABadPairIsDroppedAlone) {
  struct Case {
    std::string query, name, want;
  } cases[] = {
      {"page=2&pageSize=%zz", "page", "2"},
      {"page=2&pageSize=%zz", "pageSize", ""},
      {"pageSize=%zz&pageSize=5", "pageSize", "5"},
      {"domain=a;b&domain=c", "domain", "c"},
      {"a;b=1&a=2", "a", "2"},
      {"%zz=1&k=v", "k", "v"},
      {"k=%E4%B8%AD+x", "k", "中 x"},
      {"k&k=2", "k", ""},
      {"k=1&k=2", "k", "1"},
      {"k=%4", "k", ""},
      {"", "k", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    platform::http::Request r;
    r.rawQuery = c.query;
    EXPECT_EQ(r.query(c.name), c.want);
  }
}

}  // namespace
