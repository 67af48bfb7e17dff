#include "internal/domain/host_config_requests.h"

namespace domain {

platform::Status decodeJson(const bj::value& v, CompileRequest& request) {
  return platform::json::Fields()
      .add("configData", request.ConfigData)
      .add("context", request.Context)
      .decode(v);
}

platform::Status decodeJson(const bj::value& v, RollbackRequest& request) {
  return platform::json::Fields()
      .add("versionNo", request.VersionNo)
      .add("author", request.Author)
      .decode(v);
}

}  // namespace domain
