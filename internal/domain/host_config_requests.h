#pragma once

// The bodies of the compile and rollback requests of a room type's configuration.

#include <cstdint>
#include <string>

#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"
#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

struct CompileRequest {
  domain::ConfigData ConfigData;  // "configData"
  CompileContext Context;         // "context"; its execution-mode table is never read
};

struct RollbackRequest {
  std::int64_t VersionNo = 0;  // "versionNo"
  std::string Author;          // "author"
};

platform::json::Fields jsonFields(CompileRequest& request);
platform::Status decodeJson(const bj::value& v, RollbackRequest& request);

}  // namespace domain
