#pragma once

#include <string>

#include "internal/repository/device_template_repository.h"
#include "internal/repository/mock/template_list.h"

namespace mock {

// Unknown device-template ids: "device_template: not found: <id>".
PLATFORM_NAMED_ERROR(ErrDeviceTemplateNotFound, "device_template: not found");

// The device templates of the development store: read from "device-templates.json" at
// construction, kept in memory and mirrored to the data directory after every change.
// Generated ids are "dt-<n>"; a submission with an empty device id is stored with "unknown".
// Operations check the request context under
// "device_template.list", ".list_pending", ".create", ".approve", ".reject" and ".delete".
class DeviceTemplateRepository : public repository::DeviceTemplateRepository {
 public:
  explicit DeviceTemplateRepository(std::string dataDir);

  platform::Result<std::vector<Record>> List(const platform::Context& ctx) override;
  platform::Result<std::vector<Record>> ListPending(const platform::Context& ctx) override;
  // Scans hold the committed state they read, not copies.
  platform::Result<std::shared_ptr<const repository::Scan<Record>>> ScanAll(
      const platform::Context& ctx) override {
    return list_.ScanAll(ctx);
  }
  platform::Result<std::shared_ptr<const repository::Scan<Record>>> ScanPending(
      const platform::Context& ctx) override {
    return list_.ScanPending(ctx);
  }
  platform::Result<Record> Create(const platform::Context& ctx, const Record& tpl) override;
  platform::Result<Record> Approve(const platform::Context& ctx, const std::string& id) override;
  platform::Result<Record> Reject(const platform::Context& ctx, const std::string& id) override;
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  TemplateList<Record> list_;
};

}  // namespace mock
