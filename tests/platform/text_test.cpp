/*
 * Tests small building blocks: durations and times as text, quoting, errors, contexts, digests and
 * encodings. The tests are independent of each other, except that the local-zone test changes TZ
 * for the whole process and sets it to UTC before it ends. Named errors, error kinds and context
 * keys are told apart by identity, not by their text or value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "internal/platform/clock.h"
#include "internal/platform/context.h"
#include "internal/platform/crypto.h"
#include "internal/platform/error.h"
#include "internal/platform/quote.h"

using namespace std::chrono_literals;

namespace {

TEST(Duration, ShortestTextWithUnit) {
  // Below one second the largest unit that leaves a whole part is used, without rounding up:
  // 999999999ns stays 999.999999ms. Smaller units are kept even when zero, as in 1h0m0s.
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {850ns, "850ns"},
      {12500ns, "12.5\u00b5s"},
      {1000ns, "1\u00b5s"},
      {3040000ns, "3.04ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {62500ms, "1m2.5s"},
      {3600s, "1h0m0s"},
      {3723s + 1ns, "1h2m3.000000001s"},
      {-1500ms, "-1.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::formatDuration(c.d), c.want) << c.d.count();
}

TEST(Time, RFC3339FormatAndParse) {
  // The offset of the input is kept, with +00:00 written as Z, and trailing zeros of the fraction
  // are dropped.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"2026-09-07T12:02:06Z", "2026-09-07T12:02:06Z"},
      {"2026-09-07T12:02:06.500Z", "2026-09-07T12:02:06.5Z"},
      {"2026-09-07T12:02:06.123456789+08:00", "2026-09-07T12:02:06.123456789+08:00"},
      {"2026-09-07T12:02:06-05:30", "2026-09-07T12:02:06-05:30"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2024-02-29T23:59:59+00:00", "2024-02-29T23:59:59Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = platform::parseRFC3339(c.in);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(platform::formatRFC3339(*t), c.out);
  }
  EXPECT_TRUE(platform::parseRFC3339("0001-01-01T00:00:00Z")->isZero());
  // 2023 is no leap year, so its 29 February is refused, and a decimal point must be followed by
  // digits.
  for (const char* bad : {"", "2026-09-07", "2026-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                          "2026-09-07T12:02:06", "2026-09-07T12:02:06.Z", "2026-09-07 12:02:06Z"})
    EXPECT_FALSE(platform::parseRFC3339(bad).has_value()) << bad;
}

TEST(Time, LocalZoneAndInstantComparison) {
  setenv("TZ", "Asia/Shanghai", 1);
  // Makes the C library take up the new TZ value; times built from nanoseconds are then shown in
  // that zone.
  tzset();
  auto t = platform::Time::fromUnixNanos(1'788'753'726'000'000'000);  // 2026-09-07T04:02:06Z
  EXPECT_EQ(platform::formatRFC3339(t), "2026-09-07T12:02:06+08:00");
  EXPECT_EQ(platform::formatLogStamp(t), "2026/09/07 12:02:06");
  // Equality compares the instant, although one side carries offset zero and the other +08:00.
  EXPECT_EQ(*platform::parseRFC3339("2026-09-07T04:02:06Z"), t);
  EXPECT_EQ(platform::formatRFC3339(t.add(-1500ms)), "2026-09-07T12:02:04.5+08:00");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(platform::formatRFC3339(platform::Time::fromUnixNanos(0)), "1970-01-01T00:00:00Z");
}

TEST(Quote, GoStyle) {
  // Printable characters stay, while the no-break, zero-width and ideographic spaces are escaped.
  // An invalid byte keeps its value as \xff instead of being replaced as in JSON.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Relational", R"("Relational")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xff", R"("\xff")"},
      {"中文 ok", "\"中文 ok\""},
      {"\u00a0\u200b\u3000", R"("\u00a0\u200b\u3000")"},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quote(c.in), c.want);
}

PLATFORM_NAMED_ERROR(ErrTestA, "condition a");
PLATFORM_NAMED_ERROR(ErrTestB, "condition b");

TEST(Error, NamedConditionsSurviveWrapping) {
  auto e = ErrTestA.wrap("store").wrap("service");
  EXPECT_EQ(e.message(), "service: store: condition a");
  EXPECT_TRUE(e.is(ErrTestA));
  EXPECT_FALSE(e.is(ErrTestB));
  // The same wording does not make the same condition.
  EXPECT_FALSE(platform::Error("condition a").is(ErrTestA));
  // The address of this object is the kind, so its value does not matter. Unlike a named
  // condition, a kind is lost on wrapping.
  static const char kind = 0;
  auto k = platform::Error::ofKind("typed", &kind);
  EXPECT_TRUE(k.isKind(&kind));
  EXPECT_FALSE(k.wrap("outer").isKind(&kind));
}

TEST(Context, DeadlineCancelAndValues) {
  platform::Context ctx;
  EXPECT_FALSE(ctx.err());
  EXPECT_FALSE(platform::ctxErr(ctx, "alias.list"));
  // A negative timeout has already passed, so the test need not wait.
  auto expired = ctx.withTimeout(-1ms);
  ASSERT_TRUE(platform::ctxErr(expired, "alias.list"));
  EXPECT_EQ(platform::ctxErr(expired, "alias.list")->message(),
            "alias.list: context deadline exceeded");
  // Derived before the cancel, to show that cancelling a parent reaches an existing child.
  auto child = ctx.withTimeout(1h);
  ctx.cancel();
  EXPECT_EQ(platform::ctxErr(child, "hotel.fetch")->message(), "hotel.fetch: context canceled");
  EXPECT_TRUE(child.err()->is(platform::ErrCanceled));

  // Keys are compared by address, so two zeros are distinct keys, and the later value for keyA
  // hides the earlier one.
  static const int keyA = 0, keyB = 0;
  auto v = platform::Context()
               .withValue(&keyA, 1)
               .withValue(&keyB, std::string("b"))
               .withValue(&keyA, 2);
  EXPECT_EQ(std::any_cast<int>(*v.value(&keyA)), 2);
  EXPECT_EQ(std::any_cast<std::string>(*v.value(&keyB)), "b");
  EXPECT_EQ(platform::Context().value(&keyA), nullptr);
}

TEST(Crypto, EncodingsAndDigests) {
  namespace c = platform::crypto;
  EXPECT_EQ(c::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(c::hex(c::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(c::hex(c::hmacSha256("key", "The quick brown fox jumps over the lazy dog")),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  struct Case {
    std::string raw, std, url;
  } cases[] = {{"", "", ""},
               {"f", "Zg==", "Zg"},
               {"fo", "Zm8=", "Zm8"},
               {"foo", "Zm9v", "Zm9v"},
               {"\xfb\xff", "+/8=", "-_8"}};
  for (const auto& k : cases) {
    EXPECT_EQ(c::base64(k.raw), k.std);
    EXPECT_EQ(c::base64UrlRaw(k.raw), k.url);
    EXPECT_EQ(c::base64Decode(k.std), k.raw);
    EXPECT_EQ(c::base64UrlRawDecode(k.url), k.raw);
  }
  // Refused in turn: padding, a lone character that cannot hold a byte, leftover bits that are not
  // zero (f is Zg, not Zh), the standard alphabet, and a character of neither alphabet.
  for (const char* bad : {"Zg==", "Z", "Zh", "+/8", "ab$c"})
    EXPECT_FALSE(c::base64UrlRawDecode(bad).has_value()) << bad;
  EXPECT_TRUE(c::constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(c::constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(c::constantTimeEqual("abc", "ab"));
  for (int i = 0; i < 100; ++i) EXPECT_LT(c::randomBelow(32), 32u);
}

}  // namespace
