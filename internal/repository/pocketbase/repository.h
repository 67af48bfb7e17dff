#pragma once

#include "internal/config/config.h"
#include "internal/repository/repository.h"

namespace pocketbase {

// PocketBase storage with device models kept serialized (one record with the JSON tree).
repository::Repository Repository(const config::Config& cfg);
// PocketBase storage with device models decomposed into relational collections.
repository::Repository RelationalRepository(const config::Config& cfg);

}  // namespace pocketbase
