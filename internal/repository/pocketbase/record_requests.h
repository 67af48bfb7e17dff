#pragma once

// The record requests the catalogue stores share: list, fetch, create, change and delete a
// record, each answer read into a domain record by the store's own reader (with the record's
// raw members kept as text). Client errors are returned unchanged; each store adds only its
// field mapping and its own algorithms.

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/record_filter.h"

namespace pocketbase {

// Every record of `collection` that meets `filter`, in the order `sort` asks for (empty: the
// server's, which is no order), each read by `read`.
template <class Read>
auto listRecords(Client& client, const platform::Context& ctx, std::string_view collection,
                 const RecordFilter& filter, std::string_view sort, Read read)
    -> platform::Result<std::vector<std::invoke_result_t<Read, const Record&>>> {
  using T = std::invoke_result_t<Read, const Record&>;
  auto records =
      listMatching(client, ctx, collection, filter, sort, platform::json::RawKeysOf<T>::keys);
  if (!records) return std::unexpected(records.error());
  std::vector<T> out;
  out.reserve(records->size());
  for (const auto& r : *records) out.push_back(read(r));
  return out;
}

// GET of one record.
platform::Result<Record> fetchRecord(Client& client, const platform::Context& ctx,
                                     std::string_view collection, std::string_view id);

// The characters of PocketBase's own record ids (15 of them), the form it accepts on create.
inline constexpr std::string_view kRecordIdAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kRecordIdLength = 15;

// A new record id chosen here: kRecordIdLength characters of kRecordIdAlphabet from the secure
// random source.
std::string newRecordId();

// POST of `fields` as a new record under an id chosen here (`fields` holds none). A create
// that may have reached the server although it failed (ErrUnanswered, or refused as not
// unique, which a repeat of an applied create is) is settled by reading that id back: the
// stored record is the create's answer, otherwise the create's error stands. Nothing is sent
// twice.
platform::Result<Record> createOnce(Client& client, const platform::Context& ctx,
                                    std::string_view collection, bj::object fields,
                                    std::span<const std::string_view> rawKeys = {});

// A PATCH that sets fields to values (no number modifier), or a DELETE (null `body`), sent once
// more when its answer was lost (ErrUnanswered): a repeat of an applied change changes nothing,
// and a repeated DELETE that finds the record gone (404) is the first one's success (an empty
// record). Nothing else is sent twice.
platform::Result<Record> repeatableChange(Client& client, const platform::Context& ctx,
                                          std::string_view method, std::string_view path,
                                          const bj::value& body = nullptr);

// createOnce of `fields`; the server's record read by `read`.
template <class Read>
auto createRecord(Client& client, const platform::Context& ctx, std::string_view collection,
                  const bj::value& fields, Read read)
    -> platform::Result<std::invoke_result_t<Read, const Record&>> {
  auto rec = createOnce(client, ctx, collection, fields.as_object(),
                        platform::json::RawKeysOf<std::invoke_result_t<Read, const Record&>>::keys);
  if (!rec) return std::unexpected(rec.error());
  return read(*rec);
}

// PATCH of `fields` into the record `id`; the server's record read by `read`.
template <class Read>
auto updateRecord(Client& client, const platform::Context& ctx, std::string_view collection,
                  std::string_view id, const bj::value& fields, Read read)
    -> platform::Result<std::invoke_result_t<Read, const Record&>> {
  auto rec = client.Do(ctx, "PATCH", recordPath(collection, id), fields,
                       platform::json::RawKeysOf<std::invoke_result_t<Read, const Record&>>::keys);
  if (!rec) return std::unexpected(rec.error());
  return read(*rec);
}

// True when the server answered 404: no such record (or collection).
bool isNotFound(const platform::Error& e);

// True when a create or change was refused because it would break a unique index of the
// collection (the server's 400 answer with "validation_not_unique"): another writer holds the
// key.
bool isNotUnique(const platform::Error& e);

// One request of a Client::Batch: `url` as recordsPath or recordPath give it; a null `body`
// is left out.
bj::object batchRequest(std::string_view method, std::string url, bj::value body = nullptr);
// The record that request `index` of a successful batch answered (empty for a delete).
Record batchAnswer(const bj::array& answers, std::size_t index);
// Sends `requests` in order, in batches of at most `limit` (one when they fit), each applied
// all or none; the first failure stops and is returned.
platform::Status sendInBatches(Client& client, const platform::Context& ctx,
                               const bj::array& requests,
                               std::size_t limit = static_cast<std::size_t>(kBatchMaxRequests));

// One Client::Batch of `requests` whose lost answer (ErrUnanswered) is settled: when a request
// creates a record under an id chosen here, reading that id back tells whether the batch (one
// transaction) was applied; a batch of PATCHes alone, each setting values (no modifier), is
// sent once more, which changes nothing when the first was applied. Otherwise the lost answer
// stands.
platform::Status sendSettled(Client& client, const platform::Context& ctx,
                             const bj::array& requests);

// PATCH (with `body`) or DELETE of `path` run as a batch of one, so that the server reads
// the record and writes it in one transaction: a number modifier ("version+") adds to the
// value stored at that moment, and of several deletes of one record only the first succeeds.
// Sent alone, PocketBase reads the record outside any transaction, so concurrent raises can
// write the same sum and concurrent deletes all answer 204. Where batch requests are off
// (403) the change is sent alone. The answer's record (empty for a delete).
platform::Result<Record> atomicChange(Client& client, const platform::Context& ctx,
                                      std::string_view method, std::string_view path,
                                      const bj::value* body = nullptr);
// True when a batch failed because the record one of its requests names does not exist.
bool isMissingInBatch(const platform::Error& e);

// DELETE of the record `id`.
platform::Status deleteRecord(Client& client, const platform::Context& ctx,
                              std::string_view collection, std::string_view id);
// GET of the record `id` first: when that fails for any reason, `notFound` with ": <id>"
// added and nothing deleted; otherwise DELETE, its error returned.
platform::Status deleteExisting(Client& client, const platform::Context& ctx,
                                std::string_view collection, const std::string& id,
                                const platform::Error& notFound);

}  // namespace pocketbase
