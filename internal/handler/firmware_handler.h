#pragma once

#include "internal/platform/http.h"
#include "internal/service/firmware_service.h"

namespace handler {

// The firmware endpoints under /api/firmware.
class FirmwareHandler {
 public:
  explicit FirmwareHandler(const service::FirmwareService& firmware) : firmware_(firmware) {}

  // GET with the query parameters type and keyword: data the list itself (no items object).
  void List(platform::http::Request& r, platform::http::Response& w) const;
  // POST with a firmware record: data the stored record.
  void Create(platform::http::Request& r, platform::http::Response& w) const;
  // PATCH /{firmwareId}/status with {"isValid":bool}: data null.
  void SetValid(platform::http::Request& r, platform::http::Response& w) const;
  // DELETE /{firmwareId}: data null.
  void Delete(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::FirmwareService& firmware_;
};

}  // namespace handler
