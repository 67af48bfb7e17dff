#pragma once

// The record filter expressions of the PocketBase stand-in: comparisons of a field with a
// literal or another field (=, !=, <, <=, >, >=, ~ for "contains"), joined by && and ||
// (&& binds tighter) and grouped with parentheses. Literals: double- or single-quoted texts
// with backslash escapes (\" \\ \n \t \r \a \b \f \v \xNN \uNNNN \UNNNNNNNN), integers,
// decimals, true, false, null. A field the record lacks compares as the empty value of the
// other side's type (as a collection field that was never set does).

#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class PocketBaseFilter {
 public:
  // The expression, or the reason it does not parse in `error`. An empty text matches all.
  static std::unique_ptr<PocketBaseFilter> parse(std::string_view text, std::string& error);
  virtual ~PocketBaseFilter() = default;
  virtual bool matches(const boost::json::object& record) const = 0;
  // The field names the expression compares, in order of appearance.
  virtual void collectFields(std::vector<std::string>& out) const = 0;
};

}  // namespace support
