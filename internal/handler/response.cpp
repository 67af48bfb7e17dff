/*
 * Builds the answers of the handlers: JSON envelopes for success and failure, long lists and texts
 * sent as streams, and the session values kept in the request context. Short answers are put
 * together in memory and finished by writeBody, which adds the content type and a line feed. Long
 * ones are produced twice, first to count the bytes and then to send them, because a stream needs
 * its length up front. Sources therefore have to yield the same bytes on both passes.
 */
#include "internal/handler/response.h"

#include "internal/service/modelxml/errors.h"
#include "internal/service/session_service.h"

namespace handler {

namespace json = platform::json;

namespace {

// Private keys of the request context values "auth.username" and "auth.isAdmin".
struct authCtxKey {
  const char* name;
};
// The address of each key identifies its value, not the text in it, so the writer and the readers
// below must use these same two objects.
const authCtxKey kUsernameKey{"auth.username"};
const authCtxKey kIsAdminKey{"auth.isAdmin"};

constexpr const char* kJSONType = "application/json; charset=utf-8";
// Leaves the outer object open; whoever starts with it has to add the closing brace.
constexpr std::string_view kOKPrefix = R"({"success":true,"data":)";

// The size of a streamed answer's pieces, and the length up to which an answer is sent whole.
constexpr std::size_t kPiece = 64 * 1024;

// Writes the items from cursor 0 on, each after a comma but the first, while `out` is short of
// kPiece; `tail` follows the last item.
class ListWriter {
 public:
  ListWriter(ItemWriter writeItem, std::string tail)
      : writeItem_(std::move(writeItem)), tail_(std::move(tail)) {}

  // False when an item could not be written.
  bool fill(std::string& out) {
    // The size is tested before an item is added, so a piece can pass kPiece by the length of its
    // last item and the tail.
    while (!ended_ && out.size() < kPiece) {
      const std::size_t before = out.size();
      if (any_) out += ',';
      const Item got = writeItem_(out, cursor_);
      if (got == Item::Failed) return false;
      if (got == Item::End) {
        // Takes back the comma that was written before it was known that no item follows.
        out.resize(before);
        out += tail_;
        // Closes the object opened by kOKPrefix and ends the answer with its line feed.
        out += "}\n";
        ended_ = true;
      }
      any_ = true;
    }
    return true;
  }
  bool ended() const { return ended_; }

 private:
  ItemWriter writeItem_;
  std::string tail_;
  std::size_t cursor_ = 0;
  bool any_ = false;  // an item is out, so the next takes a comma
  bool ended_ = false;
};

void writeBody(http::Response& w, int status, std::string body) {
  w.status = status;
  w.headers.set("Content-Type", kJSONType);
  body += '\n';
  w.body = std::move(body);
}

void writeUnwritable(http::Response& w) {
  writeError(w, 500, "INTERNAL_ERROR", "响应序列化失败");
}

}  // namespace

void writeJSON(http::Response& w, int status, const bj::value& body) {
  std::string text;
  if (!json::write(text, body)) text.clear();  // the status stands; the body is lost
  writeBody(w, status, std::move(text));
}

void writeJSONText(http::Response& w, int status, std::string body) {
  writeBody(w, status, std::move(body));
}

void writeOK(http::Response& w, const bj::value& payload) {
  writeOKWith(w, [&](std::string& out) { return json::write(out, payload); });
}

void writeOKWith(http::Response& w,
                 const std::function<platform::Status(std::string&)>& writePayload) {
  std::string text(kOKPrefix);
  // The response is still untouched here, so the half-written text can be dropped and a 500 sent
  // instead.
  if (!writePayload(text)) return writeUnwritable(w);
  text += '}';
  writeBody(w, 200, std::move(text));
}

void writeOKItems(http::Response& w, std::string head, ItemWriter writeItem, std::string tail) {
  std::string start(kOKPrefix);
  start += head;
  // A first pass counts the length; an answer that ends within one piece is sent as it is.
  std::string text = start;
  // The counter works on copies, because the originals are moved into the sending pass below.
  ListWriter counter(writeItem, tail);
  if (!counter.fill(text)) return writeUnwritable(w);
  if (counter.ended()) {
    text.pop_back();  // writeBody ends it with the line feed again
    return writeBody(w, 200, std::move(text));
  }
  // The first piece already contains the start, so head, items, tail and line feed are all
  // counted.
  std::size_t length = text.size();
  while (!counter.ended()) {
    text.clear();
    if (!counter.fill(text)) return writeUnwritable(w);
    length += text.size();
  }
  w.status = 200;
  w.headers.set("Content-Type", kJSONType);
  w.stream = http::BodyStream{
      length, [start = std::move(start), list = ListWriter(std::move(writeItem), std::move(tail)),
               started = false, length, written = std::size_t{0}](std::string& out) mutable {
        // The start shares the first piece with the items, just as in the counting pass.
        if (!started) out += start;
        started = true;
        if (!list.fill(out)) return false;
        // Adds the whole of out, so out has to be empty whenever this is called.
        written += out.size();
        // Items that come out other than counted break the answer off: a piece that reached
        // the counted length before the list's end would pass for the whole answer.
        return written < length ? !list.ended() : written == length && list.ended();
      }};
}

void writeTextPieces(http::Response& w, std::string_view contentType, std::size_t length,
                     TextPieces pieces) {
  w.status = 200;
  w.headers.set("Content-Type", std::string(contentType));
  // Up to and including 65536 bytes the pieces are gathered into one body. The empty loop relies
  // on each call appending to it; there, length only reserves room.
  if (length <= kPiece) {
    std::string body;
    body.reserve(length);
    while (pieces(body)) {
    }
    w.body = std::move(body);
    return;
  }
  w.stream = http::BodyStream{length, std::move(pieces)};
}

void writeOKText(http::Response& w, std::string_view key,
                 const std::function<TextPieces()>& source) {
  std::string head(kOKPrefix);
  head += '{';
  json::writeString(head, key);
  head += ":\"";
  std::string tail = "\"}}\n";
  // For the key "xml" the head has 31 bytes and the tail 4, so an empty text gives 35. The loop
  // adds the escaped size of each piece, in which a single quotation mark counts as 2.
  std::size_t length = head.size() + tail.size();
  std::string raw, escaped;
  for (TextPieces counted = source(); raw.clear(), counted(raw);) {
    escaped.clear();
    json::writeStringContent(escaped, raw);
    length += escaped.size();
  }
  enum class Part { kHead, kText, kTail, kEnd };
  writeTextPieces(w, kJSONType, length,
                  [head = std::move(head), tail = std::move(tail), text = source(),
                   part = Part::kHead, raw = std::string()](std::string& out) mutable {
                    // The parts fall through: the first call writes the head and goes straight on
                    // to the text, and an empty text brings the tail in the same call. Otherwise
                    // the tail is a piece of its own, and the call after it returns false.
                    if (part == Part::kHead) {
                      out += head;
                      part = Part::kText;
                    }
                    if (part == Part::kText) {
                      raw.clear();
                      if (text(raw)) {
                        json::writeStringContent(out, raw);
                        return true;
                      }
                      part = Part::kTail;
                    }
                    if (part == Part::kTail) {
                      out += tail;
                      part = Part::kEnd;
                      return true;
                    }
                    return false;
                  });
}

// An empty code or message is left out of the object instead of being written as an empty string.
void writeError(http::Response& w, int status, const std::string& code,
                const std::string& message) {
  std::string text = "{\"success\":false";
  if (!code.empty()) {
    text += ",\"code\":";
    json::writeString(text, code);
  }
  if (!message.empty()) {
    text += ",\"message\":";
    json::writeString(text, message);
  }
  text += '}';
  writeBody(w, status, std::move(text));
}

void writeParseError(http::Response& w, const platform::Error& err) {
  // Only the serialize kind is told apart; any other error is reported as a parse failure.
  const bool serialize = err.isKind(&modelxml::serializeErrorKind);
  writeError(w, 400, serialize ? "MODEL_SERIALIZE_FAILED" : "MODEL_PARSE_FAILED", err.message());
}

void WriteUnauthorized(http::Response& w) {
  writeError(w, 401, "UNAUTHORIZED", "未认证或会话已过期");
}

void WriteForbidden(http::Response& w) {
  writeError(w, 403, "FORBIDDEN", "无管理员权限");
}

// Written without the success/data envelope, with env and status at the top level.
void WriteHealth(http::Response& w, const config::Config& cfg) {
  std::string text = "{\"env\":";
  json::writeString(text, cfg.Env);
  text += ",\"status\":\"ok\"}";
  writeBody(w, 200, std::move(text));
}

platform::Context WithAuthContext(const platform::Context& ctx, const service::SessionClaims& c) {
  return ctx.withValue(&kUsernameKey, c.Username).withValue(&kIsAdminKey, c.IsAdmin);
}

std::optional<std::string> UsernameFromContext(const platform::Context& ctx) {
  const std::any* v = ctx.value(&kUsernameKey);
  if (v == nullptr) return std::nullopt;
  // The cast matches std::string exactly; a value of another type reads as no user.
  if (const auto* s = std::any_cast<std::string>(v)) return *s;
  return std::nullopt;
}

// The first value is the flag and the second tells whether one was stored, so {false, true} is a
// known non-administrator and {false, false} means no session value was found.
std::pair<bool, bool> IsAdminFromContext(const platform::Context& ctx) {
  const std::any* v = ctx.value(&kIsAdminKey);
  if (v == nullptr) return {false, false};
  if (const auto* b = std::any_cast<bool>(v)) return {*b, true};
  return {false, false};
}

}  // namespace handler
