/*
 * Stores log entries as records and reads them back. A write turns the entry into a JSON body,
 * then copies the server's id and stamp into the caller's entry. A query is split in two: level
 * and module narrow the fetch on the server, while the group and the keyword are tested here on
 * the fetched entries, before the page is cut.
 */
#include "internal/repository/pocketbase/system_log_repository.h"

#include "internal/domain/model_filter.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCollection = "system_logs";

bj::value fieldsOf(const domain::SystemLogEntry& e) {
  return bj::object{{"level", e.Level},
                    {"module", e.Module},
                    {"group", e.Group},
                    {"operation", e.Operation},
                    {"message", e.Message},
                    {"details", e.Details ? bj::value(*e.Details) : bj::value(nullptr)},
                    {"user_name", e.UserName},
                    {"hotel_id", e.HotelID},
                    {"source", e.Source}};
}

// PocketBase writes its stamps with a blank between date and time.
platform::Time createdTime(const Record& r) {
  // "YYYY-MM-DD" fills indexes 0 to 9, so the separator sits at index 10; the size test keeps a
  // missing stamp, read as the empty text, from being indexed there.
  std::string text = strVal(r, "created");
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  auto t = platform::parseRFC3339(text);
  if (!t) return {};
  return platform::Time::fromUnixNanos(t->unixNanos());
}

// An empty level or module adds no condition, so with both empty the fetch is not narrowed.
RecordFilter serverFilter(const domain::SystemLogQuery& q) {
  RecordFilter filter;
  if (!q.Level.empty()) filter.text("level", q.Level);
  if (!q.Module.empty()) filter.text("module", q.Module);
  return filter;
}

}  // namespace

domain::SystemLogEntry toSystemLogEntry(const Record& r) {
  domain::SystemLogEntry e;
  e.ID = strVal(r, "id");
  e.Level = strVal(r, "level");
  e.Module = strVal(r, "module");
  e.Group = strVal(r, "group");
  e.Operation = strVal(r, "operation");
  e.Message = strVal(r, "message");
  e.Details = jsonMap(r, "details");
  e.UserName = strVal(r, "user_name");
  e.HotelID = intVal(r, "hotel_id");
  e.Source = strVal(r, "source");
  e.LogTime = createdTime(r);
  return e;
}

platform::Status systemLogRepository::Create(const platform::Context& ctx,
                                             domain::SystemLogEntry& entry) {
  auto rec = createOnce(*client_, ctx, kCollection, fieldsOf(entry).as_object());
  if (!rec) return std::unexpected(rec.error());
  // Reached only on success: a failed create leaves the caller's entry as it was.
  entry.ID = strVal(*rec, "id");
  entry.LogTime = createdTime(*rec);
  return {};
}

platform::Result<domain::SystemLogPage> systemLogRepository::List(
    const platform::Context& ctx, const domain::SystemLogQuery& query) {
  auto entries =
      listRecords(*client_, ctx, kCollection, serverFilter(query), kOldestFirst, toSystemLogEntry);
  if (!entries) return std::unexpected(entries.error());
  const domain::SystemLogMatcher matcher(query);
  std::vector<domain::SystemLogEntry> hits;
  for (auto& e : *entries) {
    // The blank keeps a keyword from matching across the join: "disk" and "read" give "disk read",
    // which does not contain "kr".
    if (matcher.fieldsMatch(e) && matcher.keywordIn(e.Message + " " + e.Operation))
      hits.push_back(std::move(e));
  }
  // Cut from the filtered count, so the page bounds agree with Total, which counts the hits of all
  // pages.
  const auto w = domain::pageWindow(hits.size(), query.Page, query.PageSize);
  domain::SystemLogPage page;
  page.Total = static_cast<std::int64_t>(hits.size());
  page.Items.assign(std::make_move_iterator(hits.begin() + w.begin),
                    std::make_move_iterator(hits.begin() + w.end));
  return page;
}

}  // namespace pocketbase
