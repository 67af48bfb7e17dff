#pragma once

// Record filters that every supported PocketBase server (v0.23.0 to v0.39.x) reads alike.
//
// Its filter parser changed how it reads a quoted text: up to v0.39.8 it removes only a
// backslash before the quote mark and never ends a text at a quote mark after a backslash; from
// v0.39.9 it decodes escapes as Go does. So a text is written only with characters that both
// read as themselves: printable characters and no backslash, between the quote mark the text
// does not hold (double quotes with \" when it holds both, which both read as a quote mark).
// A text that cannot be written so (a backslash, control or other non-printable characters)
// or that is longer than kMaxLiteralBytes is narrowed on the server by a range over its longest
// writable prefix, and the candidates are compared with it here (`keeps`). The server refuses
// filters longer than kMaxFilterBytes or of more than kMaxFilterExpressions comparisons; a
// condition costs at most kMaxConditionBytes and 2 comparisons, so that several values can be
// matched in one filter (joined with ||) within those limits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

inline constexpr std::size_t kMaxFilterBytes = 3500;
inline constexpr int kMaxFilterExpressions = 200;
// The longest text written whole, and the longest prefix written for a longer one.
inline constexpr std::size_t kMaxLiteralBytes = 1000;
inline constexpr std::size_t kMaxPrefixBytes = 480;
// The longest condition textEquals gives for a field name of up to 64 bytes.
inline constexpr std::size_t kMaxConditionBytes = 2 * kMaxPrefixBytes + 2 * 64 + 20;

// The quoted form of `text` that every supported server reads back as `text`; none when the
// text holds a character that cannot be written so.
std::optional<std::string> filterLiteral(std::string_view text);

// "field equals text" as a filter condition: `expr` selects exactly the matching records when
// `exact`, else a superset of them that the caller compares itself; `expressions` counts its
// comparisons (1 or 2; 0 with an empty `expr`, which selects every record).
struct TextCondition {
  std::string expr;
  int expressions = 0;
  bool exact = true;
};
TextCondition textEquals(std::string_view field, std::string_view text);

// Conditions joined with &&: text equalities (textEquals) and conditions without texts.
class RecordFilter {
 public:
  RecordFilter& text(std::string_view field, std::string_view value);
  RecordFilter& number(std::string_view field, std::int64_t value);
  // A condition that holds no text value and one comparison ("expires_at < 5").
  RecordFilter& where(std::string_view condition);

  // The filter to send (empty: every record).
  const std::string& expr() const { return expr_; }
  // The comparisons expr() holds, as the server counts them against kMaxFilterExpressions.
  int expressions() const { return expressions_; }
  // Whether a record the server returned for expr() meets every condition.
  bool keeps(const Record& record) const;
  // Drops the records that do not meet every condition, keeping the order of the others.
  void keepMatching(std::vector<Record>& records) const;

 private:
  void add(std::string_view condition, int expressions);

  std::string expr_;
  int expressions_ = 0;
  std::vector<std::pair<std::string, std::string>> checks_;  // field, text: compared here
};

// The sort that lists records in the order they were created, as the development store keeps
// them: without a sort PocketBase answers in no order at all (apis/record_crud.go, recordsList,
// adds no ORDER BY; SQLite's plan decides), and "@rowid" is SQLite's insertion order
// (tools/search/sort.go, v0.23.0 to v0.39.11).
inline constexpr std::string_view kOldestFirst = "@rowid";

// Every record of `collection` that meets `filter`, in the order `sort` asks for (PocketBase's
// sort syntax; empty: the server's, which is no order at all).
platform::Result<std::vector<Record>> listMatching(Client& client, const platform::Context& ctx,
                                                   std::string_view collection,
                                                   const RecordFilter& filter,
                                                   std::string_view sort = {},
                                                   std::span<const std::string_view> rawKeys = {});

// The records meeting `filter` whose `field` equals one of `values` exactly, in few requests:
// the values' conditions (textEquals) joined with || inside `filter`, as many to a request as
// kMaxFilterBytes and kMaxFilterExpressions allow (values whose condition selects every record
// share one request of `filter` alone). A record is kept only from the request that holds its
// value, so each value's records come in the order `sort` asks for. Repeated values count
// once. Any request's error ends the call with that error.
platform::Result<std::vector<Record>> listMatchingAnyOf(
    Client& client, const platform::Context& ctx, std::string_view collection,
    const RecordFilter& filter, std::string_view field, std::span<const std::string> values,
    std::string_view sort = {});

}  // namespace pocketbase
