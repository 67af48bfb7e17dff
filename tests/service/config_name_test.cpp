// The configuration name of a publish and the file-name sanitising of its parts.

#include "internal/service/config_name.h"

#include <gtest/gtest.h>

namespace {

// Each forbidden character becomes its own underscore, so nine in a row give nine. White space is
// trimmed at the ends only, including the ideographic space.
TEST(SanitizeFilename, Texts) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"A/B:C", "A_B_C"},
      {"  大床房\t", "大床房"},
      {R"(/\:*?"<>|)", "_________"},
      {"海景 酒店", "海景 酒店"},  // blanks inside stay
      {"\u3000套房\u3000", "套房"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(service::sanitizeFilename(c.text), c.want);
  }
}

TEST(BuildConfigName, Parts) {
  domain::CompileContext context;
  context.HotelCode = 1001;
  context.HotelName = " 海景/酒店 ";
  context.RoomTypeName = "大床房";
  // The stamp uses the time's own offset: 00:09:10 UTC plus eight hours gives 080910.
  const platform::Time at{1741306150, 0, 8 * 3600};  // 2025-03-07 08:09:10 +08:00
  EXPECT_EQ(service::buildConfigName(8, context, at),
            "8_Config-1001-海景_酒店-大床房-250307080910");

  // An empty hotel name keeps its place, which leaves two dashes in a row.
  context.HotelCode = 4294967295;
  context.HotelName.clear();
  const platform::Time utc{946684799, 0, 0};  // 1999-12-31 23:59:59 UTC
  EXPECT_EQ(service::buildConfigName(1, context, utc), "1_Config-4294967295--大床房-991231235959");
}

}  // namespace
