#pragma once

#include "internal/platform/http.h"
#include "internal/service/system_log_service.h"

namespace handler {

// The system-log endpoints under /api/system-logs.
class SystemLogHandler {
 public:
  explicit SystemLogHandler(const service::SystemLogService& logs) : logs_(logs) {}

  // POST with a log entry: data {"created":true}.
  void Append(platform::http::Request& r, platform::http::Response& w) const;
  // GET with the query parameters page, pageSize (1 and 20 when missing or not integers),
  // level, module, group and keyword: data {"items":[...],"page":p,"pageSize":s,"total":n},
  // the page and page size as asked.
  void List(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::SystemLogService& logs_;
};

}  // namespace handler
