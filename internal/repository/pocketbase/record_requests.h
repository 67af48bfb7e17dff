#pragma once

// The record requests the catalogue stores share: list, fetch, create, change and delete a
// record, each answer read into a domain record by the store's own reader. Client errors are
// returned unchanged; each store adds only its field mapping and its own algorithms.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

// A filter condition "field = <value quoted>": the value between double quotes with
// backslash escapes, so that no text can change the meaning of the expression.
std::string filterEquals(std::string_view field, std::string_view value);

// Every record of `collection` matching `filter` (empty: all), in the server's order, each
// read by `read`.
template <class Read>
auto listRecords(Client& client, const platform::Context& ctx, std::string_view collection,
                 std::string_view filter, Read read)
    -> platform::Result<std::vector<std::invoke_result_t<Read, const Record&>>> {
  auto records = client.ListAll(ctx, collection, filter);
  if (!records) return std::unexpected(records.error());
  std::vector<std::invoke_result_t<Read, const Record&>> out;
  out.reserve(records->size());
  for (const auto& r : *records) out.push_back(read(r));
  return out;
}

// GET of one record.
platform::Result<Record> fetchRecord(Client& client, const platform::Context& ctx,
                                     std::string_view collection, std::string_view id);

// POST of `fields` as a new record; the server's record read by `read`.
template <class Read>
auto createRecord(Client& client, const platform::Context& ctx, std::string_view collection,
                  const bj::value& fields, Read read)
    -> platform::Result<std::invoke_result_t<Read, const Record&>> {
  auto rec = client.Do(ctx, "POST", recordsPath(collection), fields);
  if (!rec) return std::unexpected(rec.error());
  return read(*rec);
}

// PATCH of `fields` into the record `id`; the server's record read by `read`.
template <class Read>
auto updateRecord(Client& client, const platform::Context& ctx, std::string_view collection,
                  std::string_view id, const bj::value& fields, Read read)
    -> platform::Result<std::invoke_result_t<Read, const Record&>> {
  auto rec = client.Do(ctx, "PATCH", recordPath(collection, id), fields);
  if (!rec) return std::unexpected(rec.error());
  return read(*rec);
}

// True when a create or change was refused because it would break a unique index of the
// collection (the server's 400 answer with "validation_not_unique"): another writer holds the
// key.
bool isNotUnique(const platform::Error& e);

// DELETE of the record `id`.
platform::Status deleteRecord(Client& client, const platform::Context& ctx,
                              std::string_view collection, std::string_view id);
// GET of the record `id` first: when that fails for any reason, `notFound` with ": <id>"
// added and nothing deleted; otherwise DELETE, its error returned.
platform::Status deleteExisting(Client& client, const platform::Context& ctx,
                                std::string_view collection, const std::string& id,
                                const platform::Error& notFound);

}  // namespace pocketbase
