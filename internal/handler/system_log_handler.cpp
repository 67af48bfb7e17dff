/*
 * Answers the two system-log requests by turning each into one call on the log service and the
 * outcome of that call into a JSON answer.
 */
#include "internal/handler/system_log_handler.h"

#include "internal/handler/params.h"
#include "internal/handler/response.h"
#include "internal/handler/text_limits.h"

namespace handler {

namespace {

constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};
constexpr ErrorAnswer kCreateFailed{500, "LOG_CREATE_FAILED", "写入日志失败"};
constexpr ErrorAnswer kListFailed{500, "LOG_LIST_FAILED", "查询日志失败"};

}  // namespace

void SystemLogHandler::Append(http::Request& r, http::Response& w) const {
  domain::SystemLogEntry entry;
  // A body of JSON null passes the decoding and leaves the entry untouched, so an entry with its
  // default values is appended.
  if (!decodeBodyWithin(r.body, entry, kLogEntryTexts)) return writeError(w, kBadBody);
  if (!logs_.Append(r.context, entry)) return writeError(w, kCreateFailed);
  bj::object data;
  data.emplace("created", true);
  writeOK(w, data);
}

void SystemLogHandler::List(http::Request& r, http::Response& w) const {
  domain::SystemLogQuery q;
  q.Page = parseDecimal(r.query("page")).value_or(1);
  q.PageSize = parseDecimal(r.query("pageSize")).value_or(20);
  q.Level = r.query("level");
  q.Module = r.query("module");
  q.Group = r.query("group");
  q.Keyword = r.query("keyword");
  auto page = logs_.List(r.context, q);
  if (!page) return writeError(w, kListFailed);
  // The first text opens the object and its list, the last closes the list and adds the numbers.
  // itemsOf shares ownership of the scan, so items can still be written after this method has
  // returned.
  writeOKItems(w, R"({"items":[)", itemsOf(page->Items),
               "],\"page\":" + std::to_string(q.Page) + ",\"pageSize\":" +
                   std::to_string(q.PageSize) + ",\"total\":" + std::to_string(page->Total) + "}");
}

}  // namespace handler
