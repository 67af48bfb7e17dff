#pragma once

#include <memory>

#include "internal/repository/device_template_repository.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/template_collection.h"

namespace pocketbase {

// The device templates in the collection `device_templates` (device_id, device_name,
// model_id, name, en_us, anchor, term_id, status, and the JSON lists input_loops,
// output_loops, events, loop_groups; the record id is the template id). The published flag is
// not stored: it reads true exactly when the status is "approved". Keeps no state besides the
// client; client errors are returned unchanged.
class deviceTemplateRepository : public repository::DeviceTemplateRepository {
 public:
  explicit deviceTemplateRepository(std::shared_ptr<Client> client);

  // The records with status "approved", in the server's order.
  platform::Result<std::vector<Record>> List(const platform::Context& ctx) override;
  // The records with status "pending", in the server's order.
  platform::Result<std::vector<Record>> ListPending(const platform::Context& ctx) override;
  // Sends the template as "pending" (an empty device id as "unknown"): over the record with
  // its id when the server has one, else as a new record with a server-assigned id.
  platform::Result<Record> Create(const platform::Context& ctx, const Record& tpl) override;
  // Sets the status alone; unknown ids are the server's not-found answer.
  platform::Result<Record> Approve(const platform::Context& ctx, const std::string& id) override;
  platform::Result<Record> Reject(const platform::Context& ctx, const std::string& id) override;
  // Deletes the record; an unknown id is the server's not-found answer.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  templateCollection<domain::DeviceTemplate> records_;
};

// A `device_templates` record as a template. Each list field keeps the objects of a JSON
// array (other elements dropped); a field that is missing, no array, holds no object or does
// not decode as the typed list leaves the list unset.
domain::DeviceTemplate toDeviceTemplate(const pocketbase::Record& r);

}  // namespace pocketbase
