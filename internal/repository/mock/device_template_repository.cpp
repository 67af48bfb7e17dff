/*
 * Adapts the shared TemplateList to device templates: the description below tells the list what is
 * particular to this record type, and the operations pass their context and arguments on to list_,
 * whose result goes back unchanged. Only Create touches the data on its way.
 */
#include "internal/repository/mock/device_template_repository.h"

namespace mock {

namespace {

// The id is given as a pointer to member, so generic list code can reach it in whatever record
// type it is instantiated for.
const ListDescription<domain::DeviceTemplate> kDeviceTemplates{
    .fileName = "device-templates.json",
    .scope = "device_template",
    .idPrefix = "dt-",
    .notFound = &ErrDeviceTemplateNotFound,
    .id = &domain::DeviceTemplate::ID,
};

}  // namespace

DeviceTemplateRepository::DeviceTemplateRepository(std::string dataDir)
    : list_(std::move(dataDir), kDeviceTemplates) {}

platform::Result<std::vector<domain::DeviceTemplate>> DeviceTemplateRepository::List(
    const platform::Context& ctx) {
  return list_.List(ctx);
}

platform::Result<std::vector<domain::DeviceTemplate>> DeviceTemplateRepository::ListPending(
    const platform::Context& ctx) {
  return list_.ListPending(ctx);
}

platform::Result<domain::DeviceTemplate> DeviceTemplateRepository::Create(
    const platform::Context& ctx, const domain::DeviceTemplate& tpl) {
  domain::DeviceTemplate stored = tpl;
  // The default goes into a copy, since the caller's record is const.
  if (stored.DeviceID.empty()) stored.DeviceID = "unknown";
  return list_.Create(ctx, std::move(stored));
}

platform::Result<domain::DeviceTemplate> DeviceTemplateRepository::Approve(
    const platform::Context& ctx, const std::string& id) {
  return list_.Approve(ctx, id);
}

platform::Result<domain::DeviceTemplate> DeviceTemplateRepository::Reject(
    const platform::Context& ctx, const std::string& id) {
  return list_.Reject(ctx, id);
}

platform::Status DeviceTemplateRepository::Delete(const platform::Context& ctx,
                                                  const std::string& id) {
  return list_.Delete(ctx, id);
}

}  // namespace mock
