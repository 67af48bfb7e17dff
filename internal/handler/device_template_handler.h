/*
 * Binds the shared template endpoints to the device-template service, adding just a constructor
 * that also selects the error answers.
 */
#pragma once

#include "internal/handler/template_handler.h"
#include "internal/service/template_service.h"

namespace handler {

// The device-template endpoints under /api/device-templates.
class DeviceTemplateHandler : public TemplateHandler<service::DeviceTemplateService> {
 public:
  explicit DeviceTemplateHandler(const service::DeviceTemplateService& templates);
};

}  // namespace handler
