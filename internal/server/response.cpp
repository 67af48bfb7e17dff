#include "internal/server/response.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "internal/platform/json.h"

namespace server {

namespace {

namespace http = platform::http;
using platform::json::equalFold;

// RFC 9110 token characters: what a header name may hold.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A header value safe to put on the wire: line breaks and NUL would end or split the
// header, so they become blanks.
std::string headerValue(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

// The current time as an HTTP date, formatted at most once a second per thread.
std::string_view httpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local std::time_t formattedAt = -1;
  thread_local char text[32];
  std::time_t now = std::time(nullptr);
  if (now != formattedAt) {
    std::tm t;
    gmtime_r(&now, &t);
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday],
                  t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    formattedAt = now;
  }
  return text;
}

}  // namespace

void toWire(http::Response&& in, unsigned version, bool keepAlive, bool headOnly,
            WireResponse& out) {
  out = {};
  int status = in.status >= 100 && in.status <= 999 ? in.status : 500;
  out.result(static_cast<unsigned>(status));
  out.version(version);
  for (const auto& [name, value] : in.headers.all()) {
    // The framing headers are the server's to write.
    if (equalFold(name, "Content-Length") || equalFold(name, "Transfer-Encoding")) continue;
    if (equalFold(name, "Connection")) {
      if (equalFold(value, "close")) keepAlive = false;
      continue;
    }
    if (isToken(name)) out.insert(name, headerValue(value));
  }
  if (!in.headers.has("Date")) out.set(bhttp::field::date, httpDate());
  bool bodyless = status < 200 || status == 204 || status == 304;
  if (!bodyless) {
    out.content_length(in.body.size());
    if (!headOnly) out.body() = std::move(in.body);
  }
  out.keep_alive(keepAlive);
}

void plainError(bhttp::status status, WireResponse& out) {
  out = {};
  out.result(status);
  out.version(11);
  out.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  out.set(bhttp::field::date, httpDate());
  out.body() = std::to_string(static_cast<unsigned>(status)) + " " +
               std::string(bhttp::obsolete_reason(status));
  out.content_length(out.body().size());
  out.keep_alive(false);
}

}  // namespace server
