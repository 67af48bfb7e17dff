// List answers (writeOKItems): counted once for their Content-Length, written again piece by
// piece. Whatever the second writing gives, a body that differs from the counted one must never
// reach its announced length: the stream breaks off short of it, so no client takes a cut or
// padded answer for a whole one.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/handler/response.h"
#include "internal/platform/json.h"

namespace handler {
namespace {

namespace http = platform::http;

// The bytes of a streamed body taken as the server takes them (pieces that are not empty and
// do not pass the length, until the length is reached); none when the stream breaks off first.
std::optional<std::string> taken(http::BodyStream& stream) {
  std::string body;
  while (body.size() < stream.length) {
    std::string piece;
    if (!stream.next(piece) || piece.empty() || piece.size() > stream.length - body.size())
      return std::nullopt;
    body += piece;
  }
  return body;
}

// A list of JSON strings whose lengths (quotes included) are `first` when the items are
// counted and `second` when they are written. The passes are told apart by a count that the
// writer's copies share.
ItemWriter items(std::vector<std::size_t> first, std::vector<std::size_t> second) {
  return [first, second, passes = std::make_shared<int>(0)](std::string& out, std::size_t& cursor) {
    if (cursor == 0) ++*passes;
    const auto& sizes = *passes == 1 ? first : second;
    if (cursor == sizes.size()) return Item::End;
    out += '"' + std::string(sizes[cursor++] - 2, 'a') + '"';
    return Item::Written;
  };
}

TEST(ListAnswer, ASecondWritingOtherThanTheCountedOneNeverPassesForWhole) {
  constexpr std::size_t kPiece = 64 * 1024;  // the answer's piece size
  // The envelope's end after the list: "]" and "}\n".
  constexpr std::size_t kEnd = 3;
  struct Case {
    const char* name;
    std::vector<std::size_t> first, second;
    bool whole;
  } cases[] = {
      {"the same items", {10, kPiece + 100}, {10, kPiece + 100}, true},
      {"longer items, passing the length inside a piece",
       {40000, 40000, 40000},
       {50000, 50000, 50000},
       false},
      // The first piece ends exactly at the counted length while an item and the list's end
      // are still to come.
      {"a longer first item, the first piece ending at the length",
       {10, kPiece + 100},
       {10 + kEnd, kPiece + 100},
       false},
      {"shorter items, the list ending before the length", {10, kPiece + 100}, {10, kPiece}, false},
      {"an item more", {10, kPiece + 100}, {10, kPiece + 100, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Response w;
    writeOKItems(w, "[", items(c.first, c.second), "]");
    ASSERT_TRUE(w.stream.has_value());
    const auto body = taken(*w.stream);
    ASSERT_EQ(body.has_value(), c.whole);
    if (!body) continue;
    EXPECT_EQ(body->size(), w.stream->length);
    EXPECT_TRUE(platform::json::parse(*body).has_value());
  }
}

}  // namespace
}  // namespace handler
