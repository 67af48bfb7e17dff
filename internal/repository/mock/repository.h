#pragma once

#include "internal/config/config.h"
#include "internal/repository/repository.h"

namespace mock {

// The development storage bundle: JSON data files under the data directory (seeds under
// pkg/mocks) and in-memory stores.
repository::Repository Repository(const config::Config& cfg);

}  // namespace mock
