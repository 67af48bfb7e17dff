/*
 * Ties the JSON keys of the compile and rollback requests to their members.
 */
#include "internal/domain/host_config_requests.h"

namespace domain {

// Leaves the decoding to the caller, so `request` must outlive the returned Fields.
platform::json::Fields jsonFields(CompileRequest& request) {
  platform::json::Fields fields;
  fields.add("configData", request.ConfigData).add("context", request.Context);
  return fields;
}

platform::Status decodeJson(const bj::value& v, RollbackRequest& request) {
  return platform::json::Fields()
      .add("versionNo", request.VersionNo)
      .add("author", request.Author)
      .decode(v);
}

}  // namespace domain
