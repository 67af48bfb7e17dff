#pragma once

// Instruments of the two stores: the PocketBase client's requests and token renewals, and the
// development store's data-file writes. Labels come from small fixed sets (collection and data
// file names, HTTP statuses), each series made on first use.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace metrics {

// One PocketBase request to `collection` (the path's collection; "" for other paths) that took
// `took`, answered `status`, or 0 when it got no answer (transport failure, time-out,
// cancellation):
//   pocketbase_request_duration_seconds{collection}       histogram, every request
//   pocketbase_request_failures_total{collection,status}  counter, status >= 400 or "none"
void pocketbaseRequest(std::string_view collection, int status, std::chrono::nanoseconds took);

// pocketbase_token_renewals_total{outcome="renewed"|"failed"}: superuser logins made to
// obtain or replace the token.
void pocketbaseTokenRenewal(bool renewed);

// data_file_write_duration_seconds{file,outcome="written"|"failed"}: one atomic replacement of
// a data file (temporary file, flush, rename, directory flush).
void dataFileWrite(std::string_view file, bool written, std::chrono::nanoseconds took);

// data_file_write_group_size{file}: histogram of the changes one write of a file carried (group
// commit gathers the changes that arrive while a write is under way).
void dataFileWriteGroup(std::string_view file, std::size_t changes);

}  // namespace metrics
