// Helpers behind the access settings: log-line escaping, origin comparison, and the
// addresses of this machine.

#include <gtest/gtest.h>

#include <string>

#include "internal/platform/host_address.h"
#include "internal/platform/log.h"
#include "internal/platform/origin.h"
#include "internal/platform/quote.h"

namespace {

TEST(LogText, ControlCharactersAreEscaped) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"GET /api/models 1ms", "GET /api/models 1ms"},
      {"/a\nb", "/a\\nb"},
      {"/a\r\n2026/01/01 00:00:00 GET /forged", "/a\\r\\n2026/01/01 00:00:00 GET /forged"},
      {std::string("/a\0b\x1b[31m\x7f", 10), "/a\\x00b\\x1b[31m\\x7f"},
      {"/\t\v\f\a\b", "/\\t\\v\\f\\a\\b"},
      {"/\xc2\x85 \u2028 \u2029 \u202e",
       "/\\u0085 \\u2028 \\u2029 \\u202e"},  // NEL, separators, bidi
      {"/\xff\xfe", "/\\xff\\xfe"},          // invalid UTF-8
      // Quote marks, backslashes and printable Unicode stay as they are.
      {"/中文 \"q\" C:\\x", "/中文 \"q\" C:\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out = "prefix ";
    platform::appendLogText(out, c.in);
    EXPECT_EQ(out, "prefix " + c.want);
  }
}

// One line feed at the end serves as the line's own terminator, and line feeds before it are
// escaped. So "two\n\n" keeps its last line feed, while the first becomes a visible backslash and
// n.
TEST(LogText, LogLineHoldsOneLineWhateverTheMessage) {
  struct Case {
    std::string message, want;
  } cases[] = {
      {"GET /a\nGET /forged 1ms", "GET /a\\nGET /forged 1ms\n"},
      {"ends with its line feed\n", "ends with its line feed\n"},
      {"two\n\n", "two\\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    testing::internal::CaptureStderr();
    platform::logLine(c.message);
    std::string out = testing::internal::GetCapturedStderr();
    // The time stamp and the space after it take 20 characters (10 + 1 + 8 + 1). This check comes
    // first because substr throws when the start lies past the end.
    ASSERT_GT(out.size(), 20u);
    EXPECT_EQ(out.substr(20), c.want);
  }
}

// Scheme and host come out in lower case, leading zeros leave the port, and a port is dropped only
// when it is its own scheme's default: 443 goes after https but stays after http. Anything beyond
// scheme, host and port, even a lone slash, gives the empty string, as does 70000, which is above
// the highest port, 65535.
TEST(Origin, CanonicalText) {
  struct Case {
    std::string in, want;  // want empty: not an origin
  } cases[] = {
      {"https://studio.example.com", "https://studio.example.com"},
      {"https://Studio.Example.COM", "https://studio.example.com"},
      {"https://studio.example.com/", ""},  // a serialized origin has no path
      {"HTTPS://studio.example.com:443", "https://studio.example.com"},
      {"http://studio.example.com:80", "http://studio.example.com"},
      {"http://studio.example.com:443", "http://studio.example.com:443"},
      {"https://studio.example.com:8443", "https://studio.example.com:8443"},
      {"http://localhost:5173", "http://localhost:5173"},
      {"http://[::1]:3000", "http://[::1]:3000"},
      {"http://127.0.0.1:08080", "http://127.0.0.1:8080"},
      {"null", ""},
      {"*", ""},
      {"studio.example.com", ""},
      {"https://", ""},
      {"https://studio.example.com/app", ""},
      {"https://studio.example.com?x=1", ""},
      {"https://studio.example.com#x", ""},
      {"https://user@studio.example.com", ""},
      {"https://studio.example.com:70000", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::http::canonicalOrigin(c.in), c.want);
  }
}

// User, password, port, path and the brackets around an IPv6 address are removed, but letter case
// is kept.
TEST(HostAddress, HostOfURL) {
  struct Case {
    std::string url, want;
  } cases[] = {
      {"https://pb.example.com:8090/api", "pb.example.com"},
      {"pb.example.com:8090", "pb.example.com"},  // no scheme: guessed as the client does
      {"http://user:pw@127.1:8090", "127.0.0.1"},
      {"http://[::1]:8090", "::1"},
      {"http://LOCALHOST", "LOCALHOST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto host = platform::net::urlHost(c.url);
    ASSERT_TRUE(host.has_value()) << host.error().message();
    // libcurl may or may not rewrite short IPv4 forms; either names the same address.
    if (c.url.find("127.1") != std::string::npos) {
      // Only the 127.1 row comes here, so its want text is not compared.
      EXPECT_TRUE(*host == "127.1" || *host == "127.0.0.1") << *host;
    } else {
      EXPECT_EQ(*host, c.want);
    }
  }
  EXPECT_FALSE(platform::net::urlHost("http://").has_value());
}

TEST(HostAddress, AddressesOfThisMachine) {
  struct Case {
    std::string host, want;  // want empty: not this machine
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"127.9.8.7", "127.9.8.7"},
      {"0x7f000001", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"017700000001", "127.0.0.1"},  // octal
      {"0.0.0.0", "0.0.0.0"},
      {"::1", "::1"},
      {"::", "::"},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
      {"localhost", "127.0.0.1"},
      {"LOCALHOST", "127.0.0.1"},
      {"localhost.", "127.0.0.1"},
      {"pb.localhost", "127.0.0.1"},
      {"10.0.0.5", ""},
      {"192.0.2.1", ""},
      {"128.0.0.1", ""},
      {"2001:db8::1", ""},
      {"::ffff:10.0.0.5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(platform::net::localAddressOf(c.host), c.want);
  }
}

}  // namespace
