/*
 * Supplies the shared template handler with the status, code and message of the four failures it
 * can answer for configuration templates; the endpoint logic itself lives in the base class.
 */
#include "internal/handler/config_template_handler.h"

namespace handler {

namespace {

constexpr TemplateAnswers kAnswers{
    .listFailed = {500, "CONFIG_TEMPLATE_LIST_FAILED", "查询配置模版失败"},
    .createFailed = {500, "CONFIG_TEMPLATE_CREATE_FAILED", "创建配置模版失败"},
    .notFound = {404, "CONFIG_TEMPLATE_NOT_FOUND", "配置模版不存在"},
    .listPendingFailed = {500, "CONFIG_TEMPLATE_LIST_PENDING_FAILED", "查询待审核配置模版失败"},
};

}  // namespace

ConfigTemplateHandler::ConfigTemplateHandler(const service::ConfigTemplateService& templates)
    : TemplateHandler(templates, kAnswers) {}

}  // namespace handler
