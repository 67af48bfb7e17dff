#pragma once

#include "internal/platform/http.h"
#include "internal/service/host_config_service.h"

namespace handler {

// The configuration endpoints of one room type, all under
// /api/hotels/{hotelId}/room-types/{roomTypeId}/config. Each reads the two path ids first
// (400 "BAD_HOTEL_ID" or "BAD_ROOM_ID" at the first bad one), then its body (400
// "BAD_REQUEST" with the endpoint's message), then calls the service once and answers.
class HostConfigHandler {
 public:
  explicit HostConfigHandler(const service::HostConfigService& configs) : configs_(configs) {}

  // GET .../config: data is the current ConfigData.
  void LoadConfig(platform::http::Request& r, platform::http::Response& w) const;
  // POST .../config/compile with {"configData","context"}: data is the CompileResult. The
  // path ids are checked for form only.
  void Compile(platform::http::Request& r, platform::http::Response& w) const;
  // POST .../config/publish with a SaveConfigRequest: data is the PublishResult; a held lock
  // or a version conflict is 409, a refused image 400 "PUBLISH_VALIDATION".
  void Publish(platform::http::Request& r, platform::http::Response& w) const;
  // GET .../config/versions: data is the version history, newest first.
  void ListVersions(platform::http::Request& r, platform::http::Response& w) const;
  // POST .../config/rollback with {"versionNo","author"}: data is the new current ConfigData.
  void Rollback(platform::http::Request& r, platform::http::Response& w) const;
  // DELETE .../config: data is null.
  void ClearConfig(platform::http::Request& r, platform::http::Response& w) const;
  // GET .../config/templates: data is the TemplateLibrary.
  void LoadTemplates(platform::http::Request& r, platform::http::Response& w) const;
  // POST .../config/templates with a TemplateLibrary: data is the library as stored.
  void SaveTemplates(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::HostConfigService& configs_;
};

}  // namespace handler
