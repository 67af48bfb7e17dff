#pragma once

#include <string>
#include <vector>

// `server provision-pocketbase [--dry-run]`: brings the PocketBase server named by PB_URL up
// to the bundled collection schema, logged in as the superuser PB_ADMIN_EMAIL /
// PB_ADMIN_PASSWORD (environment, seeded from ../.env). Prints the plan on standard output;
// with --dry-run it changes nothing. Returns the process exit status: 0 when the server
// holds the schema afterwards (or would, for a dry run, with no conflict), 1 when the server
// is unreachable, refuses the credentials, a change fails or a conflict was found, 2 for a
// usage or settings error.
int runProvisionCommand(const std::vector<std::string>& args);
