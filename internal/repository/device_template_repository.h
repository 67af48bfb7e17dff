#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/device_template.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/scan.h"

namespace repository {

// The device templates with their approval flow. Implementations are safe to call from any
// thread.
class DeviceTemplateRepository {
 public:
  using Record = domain::DeviceTemplate;

  virtual ~DeviceTemplateRepository() = default;

  // The approved templates.
  virtual platform::Result<std::vector<Record>> List(const platform::Context& ctx) = 0;
  // The pending templates.
  virtual platform::Result<std::vector<Record>> ListPending(const platform::Context& ctx) = 0;
  // What List and ListPending give, as scans. These defaults hold copies.
  virtual platform::Result<std::shared_ptr<const Scan<Record>>> ScanAll(
      const platform::Context& ctx) {
    return scanOf(List(ctx));
  }
  virtual platform::Result<std::shared_ptr<const Scan<Record>>> ScanPending(
      const platform::Context& ctx) {
    return scanOf(ListPending(ctx));
  }
  // Stores a submission as pending and unpublished (an empty device id becomes "unknown"):
  // replaces the stored template with the same id, else adds a new one. Returns the stored
  // record.
  virtual platform::Result<Record> Create(const platform::Context& ctx, const Record& tpl) = 0;
  // Marks the template approved and published, whatever its state; returns it.
  virtual platform::Result<Record> Approve(const platform::Context& ctx, const std::string& id) = 0;
  // Marks the template rejected and unpublished, whatever its state; returns it.
  virtual platform::Result<Record> Reject(const platform::Context& ctx, const std::string& id) = 0;
  // Removes the template; unknown ids fail.
  virtual platform::Status Delete(const platform::Context& ctx, const std::string& id) = 0;
};

}  // namespace repository
