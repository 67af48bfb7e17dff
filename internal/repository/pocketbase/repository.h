#pragma once

#include <memory>

#include "internal/config/config.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/repository.h"

namespace pocketbase {

// PocketBase storage with device models kept serialized (one record with the JSON tree).
repository::Repository Repository(const config::Config& cfg);
// PocketBase storage with device models decomposed into relational collections.
repository::Repository RelationalRepository(const config::Config& cfg);

// The shared client of the settings: the server address without trailing "/", the configured
// token, and automatic superuser login in the environment "staging" only.
std::shared_ptr<Client> newClient(const config::Config& cfg);
// One store of each kind over `client`, models kept serialized.
repository::Repository assembleRepository(std::shared_ptr<Client> client,
                                          const config::Config& cfg);

}  // namespace pocketbase
