// The JSON log format read back with Boost.JSON's parser: one object per line, whatever the
// message and the fields hold; the text format is left as it was.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "internal/platform/clock.h"
#include "internal/platform/log.h"

namespace {

namespace bj = boost::json;

// Writes in the JSON format while it lives, then the text format again.
struct JsonFormat {
  JsonFormat() { platform::setLogFormat(platform::LogFormat::json); }
  ~JsonFormat() { platform::setLogFormat(platform::LogFormat::text); }
};

std::string captured(const std::function<void()>& write) {
  testing::internal::CaptureStderr();
  write();
  return testing::internal::GetCapturedStderr();
}

TEST(JsonLog, EachLineIsOneObjectWithTimeLevelMessageAndFields) {
  JsonFormat json;
  struct Case {
    std::string name;
    platform::LogLevel level;
    std::string message;
    std::string wantLevel, wantMessage;
  };
  const Case cases[] = {
      {"plain", platform::LogLevel::info, "[server] listening on :8080", "info",
       "[server] listening on :8080"},
      {"line feed at the end", platform::LogLevel::warn, "a warning\n", "warn", "a warning"},
      {"line feeds and controls inside", platform::LogLevel::error, "a\nb\r\x01\"c\\", "error",
       "a\nb\r\x01\"c\\"},
      {"not UTF-8", platform::LogLevel::info, "bad \xff byte", "info", "bad \xEF\xBF\xBD byte"},
      {"Chinese", platform::LogLevel::info, "存储不可用", "info", "存储不可用"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::LogField fields[] = {
        {"path", std::string_view("/api/x\ny")},
        {"status", std::int64_t{503}},
        {"duration", 0.00125},
    };
    std::string out = captured([&] { platform::logRecord(c.level, c.message, fields); });
    ASSERT_TRUE(out.ends_with("\n"));
    ASSERT_EQ(out.find('\n'), out.size() - 1) << out;
    boost::system::error_code ec;
    bj::value line = bj::parse(out, ec);
    ASSERT_FALSE(ec) << out;
    const bj::object& o = line.as_object();
    ASSERT_TRUE(o.contains("time"));
    EXPECT_TRUE(platform::parseRFC3339(std::string(o.at("time").as_string())).has_value());
    EXPECT_EQ(o.at("level"), c.wantLevel.c_str());
    EXPECT_EQ(o.at("message"), c.wantMessage.c_str());
    EXPECT_EQ(o.at("path"), "/api/x\ny");
    EXPECT_EQ(o.at("status"), 503);
    EXPECT_EQ(o.at("duration"), 0.00125);
    // Keys in this order, nothing else.
    std::string keys;
    for (const auto& kv : o) keys += std::string(kv.key()) + ",";
    EXPECT_EQ(keys, "time,level,message,path,status,duration,");
  }
}

TEST(JsonLog, TheTextFormatStaysTheLogLine) {
  std::string out = captured([] {
    const platform::LogField fields[] = {{"status", std::int64_t{200}}};
    platform::logRecord(platform::LogLevel::warn, "[server] warning: w", fields);
  });
  // "YYYY/MM/DD hh:mm:ss [server] warning: w\n": no level, no fields.
  ASSERT_GT(out.size(), 20u);
  EXPECT_EQ(out[4], '/');
  EXPECT_EQ(out.substr(19), " [server] warning: w\n");
}

}  // namespace
