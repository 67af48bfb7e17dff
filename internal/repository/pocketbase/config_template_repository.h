#pragma once

#include <memory>

#include "internal/repository/config_template_repository.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/template_collection.h"

namespace pocketbase {

// The configuration templates in the collection `config_templates` (name, en_us, anchor,
// term_id, status, and the JSON object config; the record id is the template id). The
// published flag is not stored: it reads true exactly when the status is "approved". Keeps no
// state besides the client; client errors are returned unchanged.
class configTemplateRepository : public repository::ConfigTemplateRepository {
 public:
  explicit configTemplateRepository(std::shared_ptr<Client> client);

  // The records with status "approved", in the server's order.
  platform::Result<std::vector<Record>> List(const platform::Context& ctx) override;
  // The records with status "pending", in the server's order.
  platform::Result<std::vector<Record>> ListPending(const platform::Context& ctx) override;
  // Sends the template as "pending": over the record with its id when the server has one,
  // else as a new record with a server-assigned id. The configuration is sent only when it
  // is a JSON object; any other configuration is left out without an error.
  platform::Result<Record> Create(const platform::Context& ctx, const Record& tpl) override;
  // Sets the status alone; unknown ids are the server's not-found answer.
  platform::Result<Record> Approve(const platform::Context& ctx, const std::string& id) override;
  platform::Result<Record> Reject(const platform::Context& ctx, const std::string& id) override;
  // Deletes the record; an unknown id is the server's not-found answer.
  platform::Status Delete(const platform::Context& ctx, const std::string& id) override;

 private:
  templateCollection<domain::ConfigTemplate> records_;
};

// A `config_templates` record as a template: config by jsonMap (an object, or a text holding
// one), null when neither.
domain::ConfigTemplate toConfigTemplate(const pocketbase::Record& r);

}  // namespace pocketbase
