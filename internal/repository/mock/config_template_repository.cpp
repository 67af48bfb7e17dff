/*
 * Keeps configuration templates that can be listed, listed as pending, created, approved, rejected
 * and deleted. The methods forward to one list store, which is set up with the description below
 * and does the actual work, so a change of behaviour belongs there and not in these wrappers.
 */
#include "internal/repository/mock/config_template_repository.h"

namespace mock {

namespace {

// Binds the generic list to this record type: its file, the prefix of new ids, the error for an
// unknown id and the member that holds the id.
const ListDescription<domain::ConfigTemplate> kConfigTemplates{
    .fileName = "config-templates.json",
    .scope = "config_template",
    .idPrefix = "ct-",
    .notFound = &ErrConfigTemplateNotFound,
    .id = &domain::ConfigTemplate::ID,
};

}  // namespace

ConfigTemplateRepository::ConfigTemplateRepository(std::string dataDir)
    : list_(std::move(dataDir), kConfigTemplates) {}

platform::Result<std::vector<domain::ConfigTemplate>> ConfigTemplateRepository::List(
    const platform::Context& ctx) {
  return list_.List(ctx);
}

platform::Result<std::vector<domain::ConfigTemplate>> ConfigTemplateRepository::ListPending(
    const platform::Context& ctx) {
  return list_.ListPending(ctx);
}

platform::Result<domain::ConfigTemplate> ConfigTemplateRepository::Create(
    const platform::Context& ctx, const domain::ConfigTemplate& tpl) {
  return list_.Create(ctx, tpl);
}

platform::Result<domain::ConfigTemplate> ConfigTemplateRepository::Approve(
    const platform::Context& ctx, const std::string& id) {
  // Only the id is passed on; the caller cannot change other fields of the template along with the
  // decision.
  return list_.Approve(ctx, id);
}

platform::Result<domain::ConfigTemplate> ConfigTemplateRepository::Reject(
    const platform::Context& ctx, const std::string& id) {
  return list_.Reject(ctx, id);
}

platform::Status ConfigTemplateRepository::Delete(const platform::Context& ctx,
                                                  const std::string& id) {
  return list_.Delete(ctx, id);
}

}  // namespace mock
