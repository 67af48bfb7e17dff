#pragma once

// The system log: entries that the front end posts about what users did, and the filter and
// paging rules that every system-log store applies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/free_form.h"
#include "internal/domain/shared_text.h"
#include "internal/platform/clock.h"
#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

// A severity; "info" when not given.
using LogLevel = std::string;

struct SystemLogEntry {
  std::string ID;  // assigned by the store
  LogLevel Level;
  std::string Module;
  std::string Group;
  std::string Operation;
  std::string Message;
  std::optional<bj::object> Details;  // free-form; left out of JSON when absent or empty
  std::string UserName;               // left out of JSON when empty
  std::int64_t HotelID = 0;           // left out of JSON when 0
  std::string Source;                 // left out of JSON when empty
  platform::Time LogTime;             // RFC 3339 in JSON
  // The entry's text as appendJson writes it, set by a store that wrote it once when the entry
  // was added (entries never change), and only on the entries its scans hand out.
  SharedText JSONText = {};

  friend bool operator==(const SystemLogEntry&, const SystemLogEntry&) = default;
};

// What a system-log listing selects. Not exchanged as JSON; an empty text sets no condition.
struct SystemLogQuery {
  std::int64_t Page = 0;      // below 1 counts as 1
  std::int64_t PageSize = 0;  // below 1 counts as 20
  LogLevel Level;
  std::string Module;
  std::string Group;
  std::string Keyword;
};

// One page of a listing and the number of entries matching the query.
struct SystemLogPage {
  std::vector<SystemLogEntry> Items;
  std::int64_t Total = 0;
};

// A query prepared for matching many entries: the keyword trimmed and lower-cased once.
class SystemLogMatcher {
 public:
  explicit SystemLogMatcher(const SystemLogQuery& q);
  // True when the entry's level, module and group equal the query's (each when given, exact
  // and case-sensitive).
  bool fieldsMatch(const SystemLogEntry& e) const;
  // True when there is no keyword or the lower-cased `searchText` contains it. Each store
  // says which text of an entry it searches.
  bool keywordIn(std::string_view searchText) const;
  // Whether the query sets no condition, so that every entry matches.
  bool keepsAll() const {
    return level_.empty() && module_.empty() && group_.empty() && keyword_.empty();
  }

 private:
  std::string level_;
  std::string module_;
  std::string group_;
  std::string keyword_;
};

bj::value toJson(const SystemLogEntry& entry);
// Appends the text of toJson(entry) without building it, or JSONText when set. Fails only when
// the details hold a number JSON cannot carry.
platform::Status appendJson(std::string& out, const SystemLogEntry& entry);
platform::Status decodeJson(const bj::value& v, SystemLogEntry& entry);

}  // namespace domain
