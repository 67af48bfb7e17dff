/*
 * Checks that repository::devPasswordMatches accepts only a password equal, byte for byte, to a
 * configured one that is not empty.
 */
#include "internal/repository/auth_repository.h"

#include <gtest/gtest.h>

namespace {

TEST(DevPasswordMatches, ExactBytesOnly) {
  struct Case {
    std::string configured, given;
    bool want;
  } cases[] = {
      {"s3cret", "s3cret", true},
      {"密码 with blanks ", "密码 with blanks ", true},
      {"s3cret", "S3cret", false},
      {"s3cret", "s3cret ", false},
      {"s3cret", "s3cre", false},
      {"s3cret", "", false},
      {"", "", false},  // an empty setting disables the account
      {"", "anything", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  // The pair built with length 3 differs only after a NUL, which a C string comparison would miss.
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.configured + "\" vs \"" + c.given + "\"");
    EXPECT_EQ(repository::devPasswordMatches(c.configured, c.given), c.want);
  }
}

}  // namespace
