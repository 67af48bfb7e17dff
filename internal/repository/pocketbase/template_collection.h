#pragma once

// The approval flow shared by the two template collections (`device_templates`,
// `config_templates`): listing by status, submission by fetch-then-PATCH or POST, status
// changes and deletion. Neither collection stores the published flag; readers derive it from
// the status. Each store supplies its reader and its request body.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/record_requests.h"

namespace pocketbase {

template <class T>
class templateCollection {
 public:
  using Read = T (*)(const Record&);

  templateCollection(std::shared_ptr<Client> client, std::string_view collection, Read read)
      : client_(std::move(client)), collection_(collection), read_(read) {}

  // The records with the status, oldest first.
  platform::Result<std::vector<T>> withStatus(const platform::Context& ctx,
                                              std::string_view status) const {
    return listRecords(*client_, ctx, collection_, RecordFilter().text("status", status),
                       kOldestFirst, read_);
  }

  // With an id whose record the server returns: PATCH of `fields` into it. Otherwise (no id,
  // or the fetch failed for any reason): POST of `fields`, the server assigning a new id.
  platform::Result<T> submit(const platform::Context& ctx, const std::string& id,
                             const bj::value& fields) const {
    if (!id.empty() && fetchRecord(*client_, ctx, collection_, id))
      return updateRecord(*client_, ctx, collection_, id, fields, read_);
    return createRecord(*client_, ctx, collection_, fields, read_);
  }

  // PATCH of the status alone; an unknown id is the server's not-found answer.
  platform::Result<T> setStatus(const platform::Context& ctx, const std::string& id,
                                std::string_view status) const {
    return updateRecord(*client_, ctx, collection_, id, bj::object{{"status", status}}, read_);
  }

  // DELETE; an unknown id is the server's not-found answer.
  platform::Status remove(const platform::Context& ctx, const std::string& id) const {
    return deleteRecord(*client_, ctx, collection_, id);
  }

 private:
  std::shared_ptr<Client> client_;
  std::string collection_;
  Read read_;
};

}  // namespace pocketbase
