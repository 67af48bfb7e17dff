#pragma once

// The record filter expressions of the PocketBase stand-in: comparisons of a field with a
// literal or another field (=, !=, <, <=, >, >=, ~ for "contains"), joined by && and ||
// (&& binds tighter) and grouped with parentheses. Literals: double- or single-quoted texts,
// integers, decimals, true, false, null. A field the record lacks compares as the empty value
// of the other side's type (as a collection field that was never set does). Texts compare
// byte by byte, as SQLite's BINARY collation of PocketBase's text columns does (core/field_text.go,
// ColumnType, v0.23.0 to v0.39.11). A NUL byte
// ends the filter (fexpr scanner.go: its eof rune is 0).
//
// Quoted texts are read by the rules of one of PocketBase's filter parsers:
// - Fexpr05 (PocketBase v0.23.0 to v0.39.8: fexpr v0.4.1 and v0.5.0, scanner.go, scanText):
//   a text ends at its quote mark unless the character before it is a backslash (an escaped
//   backslash included), and only a backslash before the quote mark is removed; every other
//   byte, backslashes and control characters included, stands as it is.
// - Fexpr06 (PocketBase v0.39.9 and later: fexpr v0.6.0): Go's escapes are decoded (\" \'
//   \\ \n \t \r \a \b \f \v \xNN \uNNNN \UNNNNNNNN), as PocketBase's own placeholders,
//   written with Go's strconv.Quote, need (pocketbase v0.39.9 tools/search/filter.go,
//   BuildExprWithLimit, and filter_test.go, TestFilterDataBuildExprWithParams).

#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace support {

enum class FilterEscapes { Fexpr05, Fexpr06 };

class PocketBaseFilter {
 public:
  // The expression, or the reason it does not parse in `error`. An empty text matches all.
  static std::unique_ptr<PocketBaseFilter> parse(std::string_view text, std::string& error,
                                                 FilterEscapes escapes = FilterEscapes::Fexpr06);
  virtual ~PocketBaseFilter() = default;
  virtual bool matches(const boost::json::object& record) const = 0;
  // The field names the expression compares, in order of appearance.
  virtual void collectFields(std::vector<std::string>& out) const = 0;
  // The number of comparisons in the expression.
  virtual int comparisons() const = 0;
};

}  // namespace support
