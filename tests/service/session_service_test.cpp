/*
 * Checks that session tokens are issued, verified and expired correctly. A token is a base64url
 * claims payload, a dot and a base64url HMAC-SHA256 of that encoded payload, with no server-side
 * record needed to parse it. Some tests take tokens from Issue and hand them, intact or altered,
 * to Parse; others build a signed token by hand so that the claims can hold what Issue would not
 * write. Throughout, a bad signature or malformed claims must give the invalid error, and a
 * correctly signed token past its time the expired one.
 */
#include "internal/service/session_service.h"

#include <gtest/gtest.h>

#include <limits>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"

namespace {

using service::ErrSessionExpired;
using service::ErrSessionInvalid;
using service::SessionService;

// A token signed with `secret` over arbitrary claims JSON.
std::string forge(const std::string& secret, const std::string& claimsJson) {
  namespace c = platform::crypto;
  // The signature covers the encoded payload, not the JSON, so it must be computed after this
  // step.
  std::string payload = c::base64UrlRaw(claimsJson);
  auto mac = c::hmacSha256(secret, payload);
  return payload + "." +
         c::base64UrlRaw(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
}

TEST(SessionService, IssueParseRoundTrip) {
  SessionService s("secret", std::chrono::hours(24));
  for (bool admin : {true, false}) {
    auto token = s.Issue("用户<a>", admin);
    ASSERT_TRUE(token.has_value());
    auto dot = token->find('.');
    // A SHA-256 code has 32 bytes, or 256 bits. At 6 bits a character that takes 43 characters
    // when padding is left out.
    EXPECT_EQ(token->size() - dot - 1, 43u);
    auto claims = s.Parse(*token);
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->Username, "用户<a>");
    EXPECT_EQ(claims->IsAdmin, admin);
  }
  // One token: two issued apart can differ in length (the expiry's fraction drops zeros).
  std::string one = s.Issue("u", true).value();
  auto payload = platform::crypto::base64UrlRawDecode(one.substr(0, one.find('.')));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->rfind("{\"username\":\"u\",\"isAdmin\":true,\"exp\":\"", 0), 0u) << *payload;
}

TEST(SessionService, RejectsTampering) {
  SessionService s("secret", std::chrono::hours(1));
  std::string token = s.Issue("alice", false).value();
  // Always changes the character: an 'A' becomes 'B' and anything else becomes 'A'.
  auto flip = [](std::string t, std::size_t i) {
    t[i] = t[i] == 'A' ? 'B' : 'A';
    return t;
  };
  // The second flip avoids the final character, which carries only 4 bits of the code and 2 spare
  // ones, so changing it might decode to the same bytes. The forged entries are correctly signed
  // and fail on their claims alone, except the last, whose extra "=" is not part of the unpadded
  // form.
  std::string cases[] = {
      flip(token, 3),
      flip(token, token.size() - 2),
      token + ".x",
      token.substr(0, token.find('.')),
      "",
      ".",
      SessionService("other", std::chrono::hours(1)).Issue("alice", false).value(),
      forge("secret", "not json"),
      forge("secret", "[1]"),
      forge("secret", R"({"username":5,"exp":"2999-01-01T00:00:00Z"})"),
      forge("secret", R"({"username":"a","exp":"tomorrow"})"),
      forge("secret", "{}") + "=",
  };
  for (const auto& t : cases) {
    auto r = s.Parse(t);
    ASSERT_FALSE(r.has_value()) << t;
    EXPECT_TRUE(r.error().is(ErrSessionInvalid)) << t;
    EXPECT_EQ(r.error().message(), "会话无效");
  }
}

TEST(SessionService, Expiry) {
  SessionService s("secret", std::chrono::hours(1));
  auto past = platform::formatRFC3339(platform::Time::now().add(-std::chrono::seconds(1)));
  auto future = platform::formatRFC3339(platform::Time::now().add(std::chrono::minutes(5)));
  // Claims without an expiry, and even a bare null, count as expired and not as invalid. Unknown
  // keys and a missing isAdmin are accepted.
  struct Case {
    std::string claims;
    bool expired;
  } cases[] = {
      {R"({"username":"a","isAdmin":true,"exp":")" + past + "\"}", true},
      {R"({"username":"a"})", true},
      {"null", true},
      {R"({"username":"a","extra":1,"exp":")" + future + "\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claims);
    auto r = s.Parse(forge("secret", c.claims));
    EXPECT_EQ(!r.has_value() && r.error().is(ErrSessionExpired), c.expired);
    if (!c.expired) {
      EXPECT_TRUE(r.has_value());
    }
  }
  // A lifetime of zero makes a token that has already expired when it is parsed.
  SessionService zero("secret", std::chrono::hours(0));
  auto r = zero.Parse(zero.Issue("a", false).value());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrSessionExpired));
}

TEST(SessionService, EmptySecretIsRandomPerService) {
  // Were the empty secret used as it is, both services would accept each other's tokens.
  SessionService a("", std::chrono::hours(1)), b("", std::chrono::hours(1));
  auto token = a.Issue("x", false).value();
  EXPECT_TRUE(a.Parse(token).has_value());
  EXPECT_FALSE(b.Parse(token).has_value());
}

}  // namespace

namespace {

// The expiry a token carries, as seconds from now.
std::int64_t secondsLeft(const std::string& token) {
  // Reads the payload without checking signature or expiry, so it also works for tokens that Parse
  // refuses.
  auto payload = platform::crypto::base64UrlRawDecode(token.substr(0, token.find('.'))).value();
  auto v = platform::json::parse(payload).value();
  auto exp = platform::parseRFC3339(std::string(v.at("exp").as_string())).value();
  return exp.unixSeconds - platform::Time::now().unixSeconds;
}

TEST(SessionService, LifetimeHeldWithinOneYear) {
  constexpr std::int64_t kYear = 365 * 24 * 3600;
  struct Case {
    std::int64_t hours;
    std::int64_t wantLeft;  // seconds, give or take a minute
    bool valid;
  } cases[] = {
      {24, 24 * 3600, true},
      {8760, kYear, true},
      {8761, kYear, true},
      {2562047, kYear, true},  // about the most hours that fit in int64 nanoseconds
      {2562048, kYear, true},  // the first that overflows them
      {std::numeric_limits<std::int64_t>::max(), kYear, true},
      {-1, 0, false},
      {std::numeric_limits<std::int64_t>::min(), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hours);
    SessionService s("secret", std::chrono::hours(c.hours));
    std::string token = s.Issue("alice", false).value();
    // Negative hours expect 0 seconds left, not minus 3600, because they are raised to zero.
    EXPECT_NEAR(secondsLeft(token), c.wantLeft, 60);
    auto claims = s.Parse(token);
    EXPECT_EQ(claims.has_value(), c.valid);
    if (!c.valid) {
      EXPECT_TRUE(claims.error().is(ErrSessionExpired));
    }
  }
}

}  // namespace
