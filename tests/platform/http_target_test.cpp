/*
 * Checks how a request target is split into a raw path, a decoded path and a raw query, and that a
 * refused target leaves the path as it was.
 */
#include "internal/platform/http_target.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::http {
namespace {

// The query starts at the first question mark and stays encoded, and a plus sign in the path stays
// a plus. An absolute URL loses its scheme and host, and its empty path becomes a slash.
TEST(SetTargetTest, SplitsAndDecodes) {
  struct Case {
    std::string target;
    std::string rawPath;
    std::string path;
    std::string rawQuery;
  };
  const Case cases[] = {
      {"/api/models", "/api/models", "/api/models", ""},
      {"/api/models?page=2&q=a%20b", "/api/models", "/api/models", "page=2&q=a%20b"},
      {"/api/models/a%2Fb%20c+d", "/api/models/a%2Fb%20c+d", "/api/models/a/b c+d", ""},
      {"/%E4%B8%AD?", "/%E4%B8%AD", "/中", ""},
      {"/a?b?c", "/a", "/a", "b?c"},
      {"/a{b}\"c", "/a{b}\"c", "/a{b}\"c", ""},
      {"http://host:8080/api/x?y=1", "/api/x", "/api/x", "y=1"},
      {"HTTPS://host", "/", "/", ""},
      {"http://host?y=1", "/", "/", "y=1"},
      {"*", "*", "*", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Request r;
    ASSERT_TRUE(setTarget(r, c.target));
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.rawPath, c.rawPath);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.rawQuery, c.rawQuery);
  }
}

TEST(SetTargetTest, RefusesMalformedTargets) {
  using namespace std::string_literals;
  // The s suffix keeps the literal's length, so the NUL in "/a\0b" and the b after it are part of
  // the target.
  for (const std::string& target : {""s, "api/models"s, "/a%zz"s, "/a%4"s, "/a\x01"s, "/a\0b"s,
                                    "/a\x7f"s, "ftp://host/x"s, "host:80"s}) {
    SCOPED_TRACE(target);
    Request r;
    r.path = "/kept";
    EXPECT_FALSE(setTarget(r, target));
    EXPECT_EQ(r.path, "/kept");
  }
}

TEST(SetTargetTest, AcceptsItsOwnTarget) {
  Request r;
  r.target = "/a%20b?x=1";
  // The argument is also a field that the call sets, so its text must survive that.
  ASSERT_TRUE(setTarget(r, r.target));
  EXPECT_EQ(r.target, "/a%20b?x=1");
  EXPECT_EQ(r.path, "/a b");
  EXPECT_EQ(r.rawQuery, "x=1");
}

}  // namespace
}  // namespace platform::http
