/*
 * Binds the shared template endpoints to the configuration-template service, adding just a
 * constructor that also selects the error answers.
 */
#pragma once

#include "internal/handler/template_handler.h"
#include "internal/service/template_service.h"

namespace handler {

// The configuration-template endpoints under /api/config-templates.
class ConfigTemplateHandler : public TemplateHandler<service::ConfigTemplateService> {
 public:
  explicit ConfigTemplateHandler(const service::ConfigTemplateService& templates);
};

}  // namespace handler
