#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/template_status.h"
#include "internal/repository/config_template_repository.h"
#include "internal/repository/device_template_repository.h"

namespace service {

// A template catalogue with its approval flow, over a template store (Repo::Record has
// `Status` and `Published`). Create submits the template as pending and unpublished,
// whatever the caller sent; the other operations go straight to the store.
template <class Repo>
class TemplateService {
 public:
  using Record = typename Repo::Record;

  explicit TemplateService(std::shared_ptr<Repo> repo) : repo_(std::move(repo)) {}

  // The approved and the pending templates, as scans.
  platform::Result<std::shared_ptr<const repository::Scan<Record>>> List(
      const platform::Context& ctx) const {
    return repo_->ScanAll(ctx);
  }
  platform::Result<std::shared_ptr<const repository::Scan<Record>>> ListPending(
      const platform::Context& ctx) const {
    return repo_->ScanPending(ctx);
  }
  platform::Result<Record> Create(const platform::Context& ctx, Record tpl) const {
    tpl.Status = domain::kTemplatePending;
    tpl.Published = false;
    return repo_->Create(ctx, tpl);
  }
  platform::Result<Record> Approve(const platform::Context& ctx, const std::string& id) const {
    return repo_->Approve(ctx, id);
  }
  platform::Result<Record> Reject(const platform::Context& ctx, const std::string& id) const {
    return repo_->Reject(ctx, id);
  }
  platform::Status Delete(const platform::Context& ctx, const std::string& id) const {
    return repo_->Delete(ctx, id);
  }

 private:
  std::shared_ptr<Repo> repo_;
};

using DeviceTemplateService = TemplateService<repository::DeviceTemplateRepository>;
using ConfigTemplateService = TemplateService<repository::ConfigTemplateRepository>;

}  // namespace service
