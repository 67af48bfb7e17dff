/*
 * Serialises a handler's response into the head and body that go on the wire. toWire appends
 * everything to one string in order: status line, accepted handler fields, Date, length, then the
 * connection field and empty line. The answers built at the end are ordinary responses without
 * length or Date, which they get by passing through toWire.
 */
#include "internal/server/response.h"

#include <boost/beast/http/status.hpp>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "internal/platform/json.h"

namespace server {

namespace {

namespace http = platform::http;
namespace bhttp = boost::beast::http;
using platform::json::equalFold;

// RFC 9110 token characters: what a header name may hold.
bool isToken(std::string_view s) {
  // The loop would accept an empty name and yield a field line starting with a colon.
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The current time as an HTTP date, formatted at most once a second per thread.
std::string_view httpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local std::time_t formattedAt = -1;
  // Each thread has its own buffer, so no lock is needed. The returned view points into it and may
  // change at the thread's next call: copy it at once, as appendField does.
  thread_local char text[32];
  std::time_t now = std::time(nullptr);
  if (now != formattedAt) {
    std::tm t;
    gmtime_r(&now, &t);
    // Names come from the tables, so the locale cannot alter them. The text takes 29 characters
    // plus the NUL, within the 32.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday],
                  t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    formattedAt = now;
  }
  return text;
}

void appendNumber(std::string& out, std::size_t n) {
  // A 64-bit number has at most 20 digits, so the conversion always fits and ec needs no check.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

void appendStatusLine(std::string& out, unsigned version, int status) {
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  appendNumber(out, static_cast<std::size_t>(status));
  out += ' ';
  // Codes that Beast does not list keep their number: 299 gives "HTTP/1.1 299 Unknown".
  bhttp::status known = bhttp::int_to_status(static_cast<unsigned>(status));
  out += known == bhttp::status::unknown ? std::string_view("Unknown")
                                         : std::string_view(bhttp::obsolete_reason(known));
  out += "\r\n";
}

void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  // Line breaks and NUL would end or split the field: they become blanks. The clean runs
  // between them go in whole.
  std::size_t run = 0;
  // For "a\r\nb" this appends "a", two blanks, then "b". A value ending in a break leaves run
  // equal to its size, where substr gives an empty view. The name is not checked here, so callers
  // do that first.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\r' && value[i] != '\n' && value[i] != '\0') continue;
    out.append(value.substr(run, i - run));
    out += ' ';
    run = i + 1;
  }
  out.append(value.substr(run));
  out += "\r\n";
}

// Writes the field only where the wish differs from the version's default: 1.0 closes, 1.1 stays
// open.
void finishHead(std::string& out, unsigned version, bool keepAlive) {
  if (version == 10 && keepAlive) out += "Connection: keep-alive\r\n";
  if (version != 10 && !keepAlive) out += "Connection: close\r\n";
  out += "\r\n";
}

}  // namespace

void toWire(http::Response&& in, unsigned version, bool keepAlive, bool headOnly,
            WireResponse& out) {
  int status = in.status >= 100 && in.status <= 999 ? in.status : 500;
  out.head.clear();
  out.body.clear();
  out.next = nullptr;
  out.left = 0;
  appendStatusLine(out.head, version, status);
  bool hasDate = false;
  for (const auto& [name, value] : in.headers.all()) {
    // The framing fields are the server's to write.
    if (equalFold(name, "Content-Length") || equalFold(name, "Transfer-Encoding")) continue;
    if (equalFold(name, "Connection")) {
      // A handler can turn keep-alive off but not on, and only with "close" as the whole value.
      if (equalFold(value, "close")) keepAlive = false;
      continue;
    }
    if (!isToken(name)) continue;
    hasDate = hasDate || equalFold(name, "Date");
    appendField(out.head, name, value);
  }
  if (!hasDate) appendField(out.head, "Date", httpDate());
  // These statuses also get no Content-Length, and a body the handler set is dropped.
  bool bodyless = status < 200 || status == 204 || status == 304;
  if (!bodyless) {
    out.head += "Content-Length: ";
    // When a stream is set, its length counts and in.body is ignored.
    appendNumber(out.head, in.stream ? in.stream->length : in.body.size());
    out.head += "\r\n";
    // HEAD gets the length alone: its stream is never asked for a piece.
    if (!headOnly && in.stream) {
      out.left = in.stream->length;
      // An empty stream leaves next unset, just like an empty whole body.
      if (out.left > 0) out.next = std::move(in.stream->next);
    } else if (!headOnly) {
      out.body = std::move(in.body);
    }
  }
  // Comes after the field loop, which may have cleared keepAlive, so the head and out.keepAlive
  // agree.
  finishHead(out.head, version, keepAlive);
  out.keepAlive = keepAlive;
}

namespace {

http::Response answer(int status, std::string_view contentType, std::string body) {
  http::Response out;
  out.status = status;
  out.headers.set("Content-Type", std::string(contentType));
  out.body = std::move(body);
  return out;
}

constexpr std::string_view kJSONType = "application/json; charset=utf-8";

}  // namespace

// Uses Beast's reason text as it is, without the "Unknown" fallback of appendStatusLine.
http::Response plainError(int status) {
  return answer(
      status, "text/plain; charset=utf-8",
      std::to_string(status) + " " +
          std::string(bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(status)))));
}

http::Response serverBusy() {
  http::Response out = answer(
      503, kJSONType,
      "{\"success\":false,\"code\":\"SERVER_BUSY\",\"message\":\"服务器繁忙，请稍后再试\"}\n");
  out.headers.set("Retry-After", "1");
  return out;
}

// The message is multi-byte text; toWire announces its size in bytes, final newline included.
http::Response bodyTooLarge() {
  return answer(413, kJSONType,
                "{\"success\":false,\"code\":\"BODY_TOO_LARGE\",\"message\":\"请求体过大\"}\n");
}

}  // namespace server
