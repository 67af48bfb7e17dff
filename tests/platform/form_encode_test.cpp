/*
 * Checks form encoding: percent escapes byte by byte with spaces as plus signs, and pairs joined
 * in key order.
 */
#include "internal/platform/form_encode.h"

#include <gtest/gtest.h>

namespace {

TEST(FormEncode, EscapesAllButUnreservedBytes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"a+b&c=d%", "a%2Bb%26c%3Dd%25"},
      {"开", "%E5%BC%80"},
      {"\n/?#", "%0A%2F%3F%23"},
      {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::queryEscape(c.in), c.want);
  }
}

TEST(FormEncode, OrdersByKeyKeepingEqualKeysInPlace) {
  // The two q pairs keep their given order, "a b" before "2", so the sort must be stable.
  EXPECT_EQ(platform::encodeForm({{"to", "en"}, {"q", "a b"}, {"appid", "1"}, {"q", "2"}}),
            "appid=1&q=a+b&q=2&to=en");
  EXPECT_EQ(platform::encodeForm({}), "");
}

}  // namespace
