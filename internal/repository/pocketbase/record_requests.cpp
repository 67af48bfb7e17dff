#include "internal/repository/pocketbase/record_requests.h"

#include "internal/platform/quote.h"

namespace pocketbase {

std::string filterEquals(std::string_view field, std::string_view value) {
  std::string out(field);
  out += " = ";
  out += platform::quote(value);
  return out;
}

platform::Result<Record> fetchRecord(Client& client, const platform::Context& ctx,
                                     std::string_view collection, std::string_view id) {
  return client.Do(ctx, "GET", recordPath(collection, id));
}

bool isNotUnique(const platform::Error& e) {
  const std::string& text = e.message();
  return text.find(" -> 400: ") != std::string::npos &&
         text.find("\"validation_not_unique\"") != std::string::npos;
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
