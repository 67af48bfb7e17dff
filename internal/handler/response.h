#pragma once

// The answer envelope shared by the endpoints, and the request context values that carry
// the user of a request.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "internal/config/config.h"
#include "internal/platform/http.h"
#include "internal/platform/json.h"
#include "internal/repository/scan.h"

namespace service {
struct SessionClaims;
}

namespace handler {

namespace http = platform::http;
namespace bj = platform::json::bj;

// Sets the JSON content type and status and writes `body` followed by a line feed.
void writeJSON(http::Response& w, int status, const bj::value& body);
// The same for a body that is already JSON text.
void writeJSONText(http::Response& w, int status, std::string body);
// 200 with {"success":true,"data":payload}; 500 "INTERNAL_ERROR" when the payload cannot be
// written as JSON (nothing of it is sent then).
void writeOK(http::Response& w, const bj::value& payload);
// 200 with the JSON text that `writePayload` appends as `data`: for payloads written straight
// to text rather than built as a value. When it fails, the answer is writeOK's for a payload
// that cannot be written.
void writeOKWith(http::Response& w,
                 const std::function<platform::Status(std::string&)>& writePayload);
// What a list's item writer did: appended the item at its cursor (and moved the cursor past
// it), found no item left, or could not write the item.
enum class Item { Written, End, Failed };
using ItemWriter = std::function<Item(std::string& out, std::size_t& cursor)>;
// writeOK's answer for a payload whose long part is a JSON list: the payload is `head`, the
// items `writeItem` gives from cursor 0 on, separated by commas, then `tail`. The items are
// written once to count the answer's length and again as the connection takes the answer,
// piece by piece, so an answer of any length takes little memory; `writeItem` must give the
// same items both times (from a held state, say). Short answers are sent whole. When an item
// cannot be written, the answer is writeOK's for a payload that cannot be written.
void writeOKItems(http::Response& w, std::string head, ItemWriter writeItem, std::string tail);
// The records of a scan as the items of a list answer, each written by its appendJson where
// the record has one (straight to text), otherwise as its toJson.
template <class T>
ItemWriter itemsOf(std::shared_ptr<const repository::Scan<T>> scan) {
  return [scan = std::move(scan), scratch = T{}](std::string& out, std::size_t& cursor) mutable {
    const T* record = scan->next(cursor, scratch);
    if (record == nullptr) return Item::End;
    if constexpr (requires {
                    { appendJson(out, *record) } -> std::same_as<platform::Status>;
                  })
      return appendJson(out, *record) ? Item::Written : Item::Failed;
    else
      return platform::json::write(out, toJson(*record)) ? Item::Written : Item::Failed;
  };
}
// A text given piece by piece: appends its next piece to `out`; false once it has ended.
using TextPieces = std::function<bool(std::string& out)>;
// 200 with `contentType` and the `length` bytes that `pieces` gives as the body: whole when
// short, else piece by piece as the connection takes it, so the answer is never held whole.
void writeTextPieces(http::Response& w, std::string_view contentType, std::size_t length,
                     TextPieces pieces);
// writeOK's answer for {key: text}, the text from a source of pieces that `source` starts
// afresh each time: once to count the answer's length, once as the answer is sent. The pieces
// must end next to ASCII characters (whole lines, say), as each is escaped on its own.
void writeOKText(http::Response& w, std::string_view key,
                 const std::function<TextPieces()>& source);
// {"success":false,"code":code,"message":message} with `status`.
void writeError(http::Response& w, int status, const std::string& code, const std::string& message);
// Writes an error answer of one table row.
struct ErrorAnswer {
  int status;
  const char* code;
  const char* message;
};
inline void writeError(http::Response& w, const ErrorAnswer& a) {
  writeError(w, a.status, a.code, a.message);
}

// 400 with the error's own text as the message: "MODEL_SERIALIZE_FAILED" when `err` is the
// model-XML package's SerializeError itself (not wrapped), "MODEL_PARSE_FAILED" for every
// other error. The answer of every failure of the model import.
void writeParseError(http::Response& w, const platform::Error& err);

void WriteUnauthorized(http::Response& w);
void WriteForbidden(http::Response& w);
// The bare health object: {"env":...,"status":"ok"}.
void WriteHealth(http::Response& w, const config::Config& cfg);

// A context carrying the session's user name and administrator flag.
platform::Context WithAuthContext(const platform::Context& ctx, const service::SessionClaims& c);
// The user name of the request, when it carries one.
std::optional<std::string> UsernameFromContext(const platform::Context& ctx);
// {administrator flag, whether the flag is present}.
std::pair<bool, bool> IsAdminFromContext(const platform::Context& ctx);

}  // namespace handler
