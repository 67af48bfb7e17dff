/*
 * Sends single and batched record requests through a Client and decides what an unclear answer
 * means. A lost answer (ErrUnanswered) is settled either by reading back an id chosen here or by
 * repeating a request whose second run changes nothing, and otherwise the error goes to the
 * caller. The kind of a refusal is read from the text of the error message, so the predicates here
 * depend on the form "path -> status: " that the client gives its messages.
 */
#include "internal/repository/pocketbase/record_requests.h"

#include <algorithm>

#include "internal/platform/crypto.h"

namespace pocketbase {

platform::Result<Record> fetchRecord(Client& client, const platform::Context& ctx,
                                     std::string_view collection, std::string_view id) {
  return client.Do(ctx, "GET", recordPath(collection, id));
}

std::string newRecordId() {
  std::string id(kRecordIdLength, 'a');
  for (char& c : id)
    c = kRecordIdAlphabet[platform::crypto::randomBelow(
        static_cast<std::uint32_t>(kRecordIdAlphabet.size()))];
  return id;
}

platform::Result<Record> createOnce(Client& client, const platform::Context& ctx,
                                    std::string_view collection, bj::object fields,
                                    std::span<const std::string_view> rawKeys) {
  // Chosen before the POST, so that the record can be looked up even when no answer came back.
  const std::string id = newRecordId();
  fields["id"] = id;
  auto created =
      client.Do(ctx, "POST", recordsPath(collection), bj::value(std::move(fields)), rawKeys);
  // Any other error is a definite refusal and needs no reading back.
  if (created || !(created.error().is(ErrUnanswered) || isNotUnique(created.error())))
    return created;
  auto stored = client.Do(ctx, "GET", recordPath(collection, id), nullptr, rawKeys);
  return stored ? stored : created;
}

platform::Result<Record> repeatableChange(Client& client, const platform::Context& ctx,
                                          std::string_view method, std::string_view path,
                                          const bj::value& body) {
  // A null body is passed on as no body at all, which is how a DELETE arrives here.
  const bj::value* sent = body.is_null() ? nullptr : &body;
  auto first = client.Do(ctx, method, path, sent);
  if (first || !first.error().is(ErrUnanswered)) return first;
  auto again = client.Do(ctx, method, path, sent);
  // The 404 counts as success only on this second try; on the first it is returned as an error.
  if (!again && method == "DELETE" && isNotFound(again.error())) return Record{};
  return again;
}

bj::object batchRequest(std::string_view method, std::string url, bj::value body) {
  bj::object request{{"method", method}, {"url", std::move(url)}};
  if (!body.is_null()) request["body"] = std::move(body);
  return request;
}

Record batchAnswer(const bj::array& answers, std::size_t index) {
  // An index past the end, an answer that is no object and a body that is no object all end as an
  // empty record.
  const bj::value* answer = index < answers.size() ? &answers[index] : nullptr;
  const bj::value* record =
      answer && answer->is_object() ? answer->get_object().if_contains("body") : nullptr;
  return record && record->is_object() ? record->get_object() : Record{};
}

platform::Status sendInBatches(Client& client, const platform::Context& ctx,
                               const bj::array& requests, std::size_t limit) {
  // With 5 requests and a limit of 2 the batches are [0,2), [2,4) and [4,5). The limit must be
  // above 0, or `at` would not advance. Batches sent before a failure stay applied.
  for (std::size_t at = 0; at < requests.size(); at += limit) {
    const std::size_t end = std::min(requests.size(), at + limit);
    bj::array chunk(requests.begin() + static_cast<std::ptrdiff_t>(at),
                    requests.begin() + static_cast<std::ptrdiff_t>(end));
    if (auto done = client.Batch(ctx, std::move(chunk)); !done)
      return std::unexpected(done.error());
  }
  return {};
}

platform::Status sendSettled(Client& client, const platform::Context& ctx,
                             const bj::array& requests) {
  auto sent = client.Batch(ctx, requests);
  if (sent || !sent.error().is(ErrUnanswered))
    return sent ? platform::Status{} : std::unexpected(sent.error());
  // Stays true only while each request seen is a PATCH; a DELETE or a POST without its own id
  // makes a repeat unfit.
  bool onlyChanges = true;
  for (const auto& r : requests) {
    const bj::object& request = r.as_object();
    const bj::value* body = request.if_contains("body");
    const bj::value* id = body && body->is_object() ? body->as_object().if_contains("id") : nullptr;
    if (request.at("method") == "POST" && id && id->is_string()) {
      // The batch's own record: there, the whole batch was applied.
      std::string url(request.at("url").as_string());
      // The url of a create is its collection's records path, so adding the id gives the record's
      // own path.
      auto stored = client.Do(ctx, "GET", url + "/" + std::string(id->as_string()));
      if (stored) return {};
      return std::unexpected(sent.error());
    }
    onlyChanges = onlyChanges && request.at("method") == "PATCH";
  }
  if (!onlyChanges) return std::unexpected(sent.error());
  auto again = client.Batch(ctx, requests);
  if (!again) return std::unexpected(again.error());
  return {};
}

bool isNotFound(const platform::Error& e) {
  // The arrow and colon are part of the search, so a 404 elsewhere in the message, such as in an
  // id, does not match.
  return e.message().find(" -> 404: ") != std::string::npos;
}

bool isNotUnique(const platform::Error& e) {
  const std::string& text = e.message();
  return text.find(" -> 400: ") != std::string::npos &&
         text.find("\"validation_not_unique\"") != std::string::npos;
}

platform::Result<Record> atomicChange(Client& client, const platform::Context& ctx,
                                      std::string_view method, std::string_view path,
                                      const bj::value* body) {
  auto answers = client.Batch(
      ctx, bj::array{batchRequest(method, std::string(path), body ? *body : bj::value())});
  if (!answers) {
    // Only a 403 of the batch endpoint itself leads to sending the change alone; every other error
    // is returned, since the batch was not simply switched off.
    if (answers.error().message().find("/api/batch -> 403: ") == std::string::npos)
      return std::unexpected(answers.error());
    return client.Do(ctx, method, path, body);
  }
  return batchAnswer(*answers, 0);
}

bool isMissingInBatch(const platform::Error& e) {
  const std::string& text = e.message();
  // The batch as a whole answers 400, and the 404 of the single request stands inside its text, so
  // isNotFound does not recognise this case.
  auto at = text.find("/api/batch -> 400: request ");
  return at != std::string::npos && text.find(" answered 404; ", at) != std::string::npos;
}

platform::Status deleteRecord(Client& client, const platform::Context& ctx,
                              std::string_view collection, std::string_view id) {
  auto rec = client.Do(ctx, "DELETE", recordPath(collection, id));
  if (!rec) return std::unexpected(rec.error());
  return {};
}

platform::Status deleteExisting(Client& client, const platform::Context& ctx,
                                std::string_view collection, const std::string& id,
                                const platform::Error& notFound) {
  if (!fetchRecord(client, ctx, collection, id))
    return platform::fail(notFound.withText(notFound.message() + ": " + id));
  return deleteRecord(client, ctx, collection, id);
}

}  // namespace pocketbase
