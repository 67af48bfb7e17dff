/*
 * Matches system-log entries against a query and converts entries to and from JSON. A matcher is
 * built once per query and then asked about each entry in two separate tests, fields and keyword,
 * and an entry is selected only when both hold. For output, appendJson copies the text kept with
 * an entry if there is one, and otherwise writes the members in the same order and under the same
 * conditions as toJson.
 */
#include "internal/domain/system_log.h"

#include "internal/platform/json_text.h"
#include "internal/platform/text.h"

namespace domain {

namespace json = platform::json;

// Trimming makes a keyword of spaces empty, so it sets no condition, and " Light " searches for
// "light". Level, module and group are taken exactly as given.
SystemLogMatcher::SystemLogMatcher(const SystemLogQuery& q)
    : level_(q.Level),
      module_(q.Module),
      group_(q.Group),
      keyword_(platform::text::toLower(platform::text::trimSpace(q.Keyword))) {}

bool SystemLogMatcher::fieldsMatch(const SystemLogEntry& e) const {
  if (!level_.empty() && e.Level != level_) return false;
  if (!module_.empty() && e.Module != module_) return false;
  return group_.empty() || e.Group == group_;
}

bool SystemLogMatcher::keywordIn(std::string_view searchText) const {
  // The empty test comes first, so without a keyword no entry's text is lower-cased.
  return keyword_.empty() ||
         platform::text::toLower(searchText).find(keyword_) != std::string::npos;
}

bj::value toJson(const SystemLogEntry& entry) {
  json::ObjectBuilder b;
  b.add("id", entry.ID)
      .add("level", entry.Level)
      .add("module", entry.Module)
      .add("group", entry.Group)
      .add("operation", entry.Operation)
      .add("message", entry.Message);
  // An empty details object is left out just like an absent one.
  if (entry.Details && !entry.Details->empty()) b.add("details", freeFormJson(*entry.Details));
  return b.addNonEmpty("userName", entry.UserName)
      .addIf(entry.HotelID != 0, "hotelId", entry.HotelID)
      .addNonEmpty("source", entry.Source)
      .add("logTime", platform::formatRFC3339(entry.LogTime));
}

platform::Status appendJson(std::string& out, const SystemLogEntry& entry) {
  // The kept text wins over the fields, so a change to an entry that carries it would not show in
  // the answer.
  if (entry.JSONText) {
    out += *entry.JSONText.Text;
    return {};
  }
  json::ObjectText o(out);
  o.text("id", entry.ID);
  o.text("level", entry.Level);
  o.text("module", entry.Module);
  o.text("group", entry.Group);
  o.text("operation", entry.Operation);
  o.text("message", entry.Message);
  if (entry.Details && !entry.Details->empty())
    if (auto st = json::writeSorted(o.key("details"), *entry.Details); !st) return st;
  o.textNonEmpty("userName", entry.UserName);
  if (entry.HotelID != 0) o.integer("hotelId", entry.HotelID);
  o.textNonEmpty("source", entry.Source);
  o.text("logTime", platform::formatRFC3339(entry.LogTime));
  return {};
}

platform::Status decodeJson(const bj::value& v, SystemLogEntry& entry) {
  return json::Fields()
      .add("id", entry.ID)
      .add("level", entry.Level)
      .add("module", entry.Module)
      .add("group", entry.Group)
      .add("operation", entry.Operation)
      .add("message", entry.Message)
      .add("details", [&entry](const bj::value& d) { return decodeFreeForm(d, entry.Details); })
      .add("userName", entry.UserName)
      .add("hotelId", entry.HotelID)
      .add("source", entry.Source)
      .add("logTime",
           [&entry](const bj::value& t) -> platform::Status {
             // The time must be text; a number, for example, is refused rather than taken as a
             // timestamp.
             if (!t.is_string()) return platform::fail(json::typeError("string", t));
             auto parsed = platform::parseRFC3339(t.get_string());
             // A parse failure is passed on as a decode error with the parser's message, and
             // LogTime keeps its earlier value.
             if (!parsed) return platform::fail(json::ErrDecode.withText(parsed.error().message()));
             entry.LogTime = *parsed;
             return {};
           })
      .decode(v);
}

}  // namespace domain
