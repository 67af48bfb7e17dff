/*
 * Sends one HTTP request per call through a fresh libcurl handle and collects the reply in memory
 * up to a size limit. The callbacks reach the caller's context and the growing reply through a
 * Transfer on send's stack, which is valid because curl_easy_perform blocks until the transfer
 * ends. HTTP error statuses come back as ordinary replies; only failed transfers become errors.
 */
#include "internal/platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace platform::httpclient {

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the callbacks of one transfer share.
struct Transfer {
  const Context* ctx;
  std::size_t maxBody;
  Reply reply;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The body never grows past maxBody, so this cannot wrap. With maxBody 10, 8 bytes held and 5
  // arriving, room is 2: two bytes are kept and the reply is marked truncated.
  const std::size_t room = t->maxBody - t->reply.body.size();
  if (n > room) {
    t->reply.body.append(data, room);
    t->reply.truncated = true;
    return 0;  // ends the transfer; what lies beyond is not read
  }
  t->reply.body.append(data, n);
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A non-zero result makes libcurl abort, which is how a cancelled context stops a running
  // transfer.
  return t->ctx->err() ? 1 : 0;
}

std::string withoutQuery(const std::string& url) {
  // A missing mark gives npos, the largest value, so min picks whichever mark comes first, or the
  // whole URL.
  return url.substr(0, std::min(url.find('?'), url.find('#')));
}

}  // namespace

Client::Client(std::chrono::milliseconds timeout) : timeout_(timeout) {
  // Global set-up must run once per process, even when several threads create clients.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<Reply> Client::send(const Context& ctx, const Request& req, std::size_t maxBody) const {
  const std::string where = req.method + " " + withoutQuery(req.url);
  if (auto e = ctx.err()) return fail(e->wrap(where));

  auto limit = timeout_;
  if (auto deadline = ctx.deadline()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now());
    // The floor of 1 ms matters because libcurl takes a time-out of 0 as no limit, and a deadline
    // passing just now would give 0 or less.
    limit = std::min(limit, std::max(left, std::chrono::milliseconds(1)));
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail(where + ": cannot create a transfer");
  CURL* c = easy.get();
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : req.headers) {
    std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return fail(where + ": out of memory");
    // grown is normally the same list head that headers already owns, so ownership is released
    // first; reset alone would free the list it is about to keep. If the append fails, headers
    // still frees the old list.
    headers.release();
    headers.reset(grown);
  }

  Transfer t{&ctx, maxBody, {}};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals, for threads
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // libcurl calls the progress function only when NOPROGRESS is off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (req.method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (!req.body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    // libcurl keeps this pointer without copying, so req.body must stay unchanged until the
    // transfer ends. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
  }

  const CURLcode rc = curl_easy_perform(c);
  // onData stopping at the limit shows up as a write error; with truncated set that counts as
  // success.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.reply.truncated)) {
    // The context is asked first, so an abort from onProgress is reported as cancellation or
    // deadline rather than as libcurl's own message.
    if (auto e = ctx.err()) return fail(e->wrap(where));
    std::string reason = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    return fail(where + ": " + reason);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.reply.status);
  return std::move(t.reply);
}

}  // namespace platform::httpclient
