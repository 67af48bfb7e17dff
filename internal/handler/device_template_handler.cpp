/*
 * Supplies the shared template handler with the status, code and message of the four failures it
 * can answer for device templates; the endpoint logic itself lives in the base class.
 */
#include "internal/handler/device_template_handler.h"

namespace handler {

namespace {

constexpr TemplateAnswers kAnswers{
    .listFailed = {500, "DEVICE_TEMPLATE_LIST_FAILED", "查询设备配置模版失败"},
    .createFailed = {500, "DEVICE_TEMPLATE_CREATE_FAILED", "创建设备配置模版失败"},
    .notFound = {404, "DEVICE_TEMPLATE_NOT_FOUND", "设备配置模版不存在"},
    .listPendingFailed = {500, "DEVICE_TEMPLATE_LIST_PENDING_FAILED", "查询待审核设备配置模版失败"},
};

}  // namespace

DeviceTemplateHandler::DeviceTemplateHandler(const service::DeviceTemplateService& templates)
    : TemplateHandler(templates, kAnswers) {}

}  // namespace handler
