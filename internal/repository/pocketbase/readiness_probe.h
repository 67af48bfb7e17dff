#pragma once

#include <memory>

#include "internal/repository/pocketbase/client.h"
#include "internal/repository/readiness_probe.h"

namespace pocketbase {

// Ready while PocketBase answers a one-record listing of `hotels` (which every login reads)
// with the client's token: the server is reachable, the token is good (or, in staging, a login
// renews it), and the collections are there.
class readinessProbe : public repository::ReadinessProbe {
 public:
  explicit readinessProbe(std::shared_ptr<Client> client) : client_(std::move(client)) {}
  platform::Status Check(const platform::Context& ctx) override;

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace pocketbase
