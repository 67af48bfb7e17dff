#pragma once

#include <memory>

#include "internal/repository/pocketbase/client.h"
#include "internal/repository/system_log_repository.h"

namespace pocketbase {

// The system log in the collection `system_logs` (level, module, group, operation, message,
// details, user_name, hotel_id, source; the record id is the entry id). An entry's time is
// the record's `created` stamp: the store sends none. Keeps no state besides the client;
// client errors are returned unchanged.
class systemLogRepository : public repository::SystemLogRepository {
 public:
  explicit systemLogRepository(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Sends the nine fields (details null when absent, hotel_id 0 when absent) and completes
  // the entry with the server's id and creation time.
  platform::Status Create(const platform::Context& ctx, domain::SystemLogEntry& entry) override;
  // Fetches every record matching the level and module (as quoted "level = " and "module = "
  // conditions), keeps those of the group and those whose message, a blank and the operation
  // contain the keyword, and cuts the page in memory.
  platform::Result<domain::SystemLogPage> List(const platform::Context& ctx,
                                               const domain::SystemLogQuery& query) override;

 private:
  std::shared_ptr<Client> client_;
};

// A `system_logs` record as an entry: details by jsonMap, hotel_id by intVal, the time read
// from `created` ("YYYY-MM-DD hh:mm:ss.sssZ" or RFC 3339) in the local zone; the zero time
// when missing or unreadable.
domain::SystemLogEntry toSystemLogEntry(const Record& r);

}  // namespace pocketbase
