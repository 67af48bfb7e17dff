/*
 * Sends requests to the PocketBase API through libcurl and turns each answer into a record, a list
 * or an error. List and ListAll go through Do; Do and Batch go through request(), which picks the
 * token, has send() make one HTTP exchange and, with auto-login on, logs in again and repeats the
 * request once if the token was refused. mu_ guards the token, the credentials, the login under
 * way and the time of the last refusal log, and is not held during a network call. Each transfer
 * has a curl handle of its own from the pool.
 */
#include "internal/repository/pocketbase/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "internal/metrics/store_metrics.h"
#include "internal/platform/log.h"

namespace pocketbase {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr std::size_t kBodyCut = 200;
constexpr std::string_view kLoginPath = "/api/collections/_superusers/auth-with-password";

bool isAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Writes the byte as two hex digits, high half first: '/' is 0x2F and becomes "%2F".
void appendEscape(std::string& out, unsigned char c) {
  out += '%';
  out += kUpperHex[c >> 4];
  out += kUpperHex[c & 0xF];
}

// The error of an answer with status 400 or above.
struct statusError {
  int Code = 0;
  std::string Method;
  std::string Path;
  std::string Body;

  std::string text() const {
    return "pocketbase: " + Method + " " + Path + " -> " + std::to_string(Code) + ": " + Body;
  }
};

// The collection a request path names ("/api/collections/{collection}/..."), as written there;
// empty for other paths.
std::string_view collectionOf(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/collections/";
  if (!path.starts_with(kPrefix)) return {};
  path.remove_prefix(kPrefix.size());
  // "/api/collections/notes/records?page=1" gives "notes". With neither '/' nor '?' left, the
  // search gives npos and the whole rest is taken.
  return path.substr(0, path.find_first_of("/?"));
}

// 200 bytes stay as they are; 201 become the first 200 and "...".
std::string cutBody(const std::string& body) {
  if (body.size() <= kBodyCut) return body;
  return body.substr(0, kBodyCut) + "...";
}

// The failed request of a refused batch, which PocketBase puts deep in the answer
// (data.requests.N = {"code": "batch_request_failed", "response": that request's own answer};
// apis/batch.go, v0.23.0 to v0.39.11): its index and its answer's status and body.
struct BatchRefusal {
  std::string index;
  std::int64_t status = 0;
  std::string response;
};

// Each level is tested before it is entered, so an answer of another shape gives nullopt, not an
// exception. {"data":{"requests":{"2":{"response":{"status":403}}}}} gives index "2" and status
// 403. Entries without an integer status are passed over.
std::optional<BatchRefusal> batchRefusal(const std::string& answer) {
  auto parsed = platform::json::read(answer, {});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto* data = parsed->get_object().if_contains("data");
  const auto* requests =
      data && data->is_object() ? data->get_object().if_contains("requests") : nullptr;
  if (!requests || !requests->is_object()) return std::nullopt;
  for (const auto& [index, failed] : requests->get_object()) {
    const auto* response =
        failed.is_object() ? failed.get_object().if_contains("response") : nullptr;
    const auto* status =
        response && response->is_object() ? response->get_object().if_contains("status") : nullptr;
    if (status && status->is_int64())
      return BatchRefusal{std::string(index), status->get_int64(),
                          platform::json::toText(*response).value_or("")};
  }
  return std::nullopt;
}

// A refused batch's answer as its failed request's own, "request N answered S; <answer>", so
// that the error's cut text still names the request and the cause (a unique index, a missing
// record) that PocketBase writes deep in the whole answer.
std::string batchFailure(const std::string& answer) {
  auto refusal = batchRefusal(answer);
  if (!refusal) return answer;
  return "request " + refusal->index + " answered " + std::to_string(refusal->status) + "; " +
         refusal->response;
}

// libcurl calls this for each piece of the body. Returning fewer bytes than it was given would
// make it abort the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Ends the transfer once the request's context is cancelled.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const platform::Context*>(user)->err() ? 1 : 0;
}

// curl_global_init has to come before the first handle is made, and call_once keeps clients built
// on several threads from running it twice.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whether an answer says PocketBase did not accept the token: 401 anywhere, and 403 from a
// record route, where PocketBase runs a request whose token it refuses as a guest's and
// answers "Only superusers can perform this action." (v0.39.11 apis/middlewares.go
// loadAuthToken, apis/record_crud.go).
bool tokenRefused(int status, std::string_view path) {
  if (status == 401) return true;
  constexpr std::string_view kCollections = "/api/collections/";
  if (status != 403 || !path.starts_with(kCollections)) return false;
  std::string_view rest = path.substr(kCollections.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  rest = rest.substr(slash);
  // "/records" has 8 characters, so rest[8] is what follows it: ".../notes/records",
  // ".../records/abc" and ".../records?page=1" match, ".../recordsX" does not. A 403 from another
  // route, the login among them, is thus no token refusal.
  return rest.starts_with("/records") && (rest.size() == 8 || rest[8] == '/' || rest[8] == '?');
}

// Whether a batch's answer says PocketBase did not accept the token. The batch route takes
// guests and runs each request as the batch's sender (apis/batch.go processInternalRequest), so
// a refused token shows as 400 whose failed request, a record route, answered 403 (or 401).
bool batchTokenRefused(int status, const std::string& answer) {
  if (status != 400) return false;
  auto refusal = batchRefusal(answer);
  return refusal && (refusal->status == 401 || refusal->status == 403);
}

}  // namespace

std::string escapePathSegment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    // '.' is escaped here, unlike in formEncode, so an id ".." becomes "%2E%2E" and cannot act as
    // a parent directory in the path.
    if (isAlnum(c) || c == '-' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      appendEscape(out, c);
  }
  return out;
}

// For query values, where a space becomes '+': "code = 5" gives "code+%3D+5". A '+' in the text is
// itself escaped, as "%2B", so the two stay apart.
std::string formEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      appendEscape(out, c);
  }
  return out;
}

platform::Result<pbList> decodeList(Record answer) {
  pbList list;
  auto st = platform::json::Fields()
                .add("page", list.page)
                .add("perPage", list.perPage)
                .add("totalItems", list.totalItems)
                .add("items", list.items)
                .decode(bj::value(std::move(answer)));
  if (!st) return platform::fail(st.error().wrap("pocketbase: decode list"));
  return list;
}

std::string recordsPath(std::string_view collection) {
  return "/api/collections/" + escapePathSegment(collection) + "/records";
}

std::string recordPath(std::string_view collection, std::string_view id) {
  return recordsPath(collection) + "/" + escapePathSegment(id);
}

// Idle easy handles, each keeping its own open connections. A handle serves one request at a
// time; concurrent requests take different handles.
class Client::ConnectionPool {
 public:
  // Frees the idle handles only, so every request must have ended and given its handle back before
  // the client is destroyed.
  ~ConnectionPool() {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  // The caller owns the handle until give(). When none is idle a new one is made, so the pool
  // grows to the largest number of requests that ran at once; null means libcurl could not make
  // one.
  CURL* take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void give(CURL* h) {
    // Also drops the options that point at the finished request's buffers and context, which the
    // next user must not inherit.
    curl_easy_reset(h);  // keeps the connection cache
    std::lock_guard lock(mu_);
    idle_.push_back(h);
  }

 private:
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

struct Client::Outcome {
  platform::Result<Record> result;
  int status = 0;           // the answer's status when the error is a status error, else 0
  std::string errorBody{};  // the whole body of a status error
};

// Request paths begin with '/', so trailing slashes are cut from the base: "base//" becomes
// "base".
Client::Client(std::string_view baseURL, std::string token)
    : baseURL_([&] {
        while (!baseURL.empty() && baseURL.back() == '/') baseURL.remove_suffix(1);
        return std::string(baseURL);
      }()),
      pool_(std::make_unique<ConnectionPool>()) {
  initCurlOnce();
  // Called without mu_, since no other thread can know the object yet.
  setTokenLocked(std::move(token));
}

// Defined here because destroying the pool needs the complete ConnectionPool type.
Client::~Client() = default;

// Sends nothing itself: the login happens in the first request that finds the token empty, due for
// renewal or refused.
void Client::EnableAutoLogin(std::string email, std::string password) {
  std::lock_guard lock(mu_);
  autoLogin_ = true;
  adminEmail_ = std::move(email);
  adminPassword_ = std::move(password);
}

void Client::SetToken(std::string token) {
  std::lock_guard lock(mu_);
  setTokenLocked(std::move(token));
}

void Client::setTokenLocked(std::string token) {
  // The expiry must be read before the token is moved away below.
  tokenExpiry_ = tokenExpiry(token);
  tokenTakenAt_ = WallClock::now();
  token_ = std::move(token);
}

bool Client::renewalDueLocked() const {
  if (token_.empty() || !tokenExpiry_) return false;
  // Renews ahead of the expiry, but by no more than half the token's lifetime. A token taken with
  // 10 minutes to live is therefore not renewed in its first 5 minutes, however large kRenewAhead
  // is; without the half, a short-lived token could be due again at once.
  auto ahead = std::min<WallClock::duration>((*tokenExpiry_ - tokenTakenAt_) / 2, kRenewAhead);
  return WallClock::now() >= *tokenExpiry_ - ahead;
}

void Client::logRefusal(int status, std::string_view method, std::string_view path) {
  auto now = std::chrono::steady_clock::now();
  bool autoLogin;
  {
    std::lock_guard lock(mu_);
    // At most one line per interval, timed by the steady clock so that a change of the system time
    // has no effect.
    if (refusalLoggedAt_ && now - *refusalLoggedAt_ < kRefusalLogInterval) return;
    refusalLoggedAt_ = now;
    autoLogin = autoLogin_;
  }
  // Written after mu_ is released. The path is cut at '?', which keeps filter values out of the
  // log.
  platform::logLine("[pocketbase] PocketBase refused the superuser token (" +
                    std::to_string(status) + " on " + std::string(method) + " " +
                    std::string(path.substr(0, path.find('?'))) +
                    "): store calls fail until it accepts one" +
                    (autoLogin ? " (the login succeeds but its token is refused)"
                               : "; PB_TOKEN must hold a valid superuser token"));
}

Client::Outcome Client::send(const platform::Context& ctx, std::string_view method,
                             std::string_view path, const bj::value* body, const std::string& token,
                             std::span<const std::string_view> rawKeys, bool arrayAnswer) {
  std::string payload;
  if (body) {
    if (auto st = platform::json::write(payload, *body); !st) return {std::unexpected(st.error())};
  }
  const std::string url = baseURL_ + std::string(path);
  const std::string methodText(method);
  auto requestFailed = [&](const platform::Error& cause) {
    return Outcome{
        platform::fail(cause.wrap("pocketbase: request failed: " + methodText + " " + url))};
  };
  // Sent, but no answer came: the server may have applied it.
  auto unanswered = [&](const platform::Error& cause) {
    return Outcome{platform::fail(ErrUnanswered.withText(
        cause.wrap("pocketbase: request failed: " + methodText + " " + url).message()))};
  };
  // A context that has already ended is reported as a plain failure, since nothing was sent.
  if (auto e = ctx.err()) return requestFailed(*e);

  auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
  if (auto deadline = ctx.deadline()) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - platform::Context::Clock::now());
    // The shorter of the time left and kRequestTimeout. A deadline just passed gives 1 ms and not
    // 0, which libcurl would take as no timeout at all. Rounding up keeps 0.4 ms from becoming 0.
    timeout = std::clamp(left, std::chrono::milliseconds(1), timeout);
  }

  CURL* h = pool_->take();
  if (!h) return requestFailed(platform::Error("cannot create a transfer handle"));

  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: " + token).c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip

  std::string answer;
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkCancelled);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, methodText.c_str());
    // libcurl sends a request again, unasked, when a reused connection closes before the
    // first answer byte (7.88 lib/transfer.c, Curl_retry_request: only when the connection was
    // reused), and the server may have applied the first one. A write takes a new connection,
    // closed after it so that it does not push the kept-alive ones out of the cache.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }
  if (body || method == "POST") {
    // libcurl does not copy this text, so payload must live until the transfer is over. The
    // explicit size lets a POST without a body go out with length 0.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  }

  const auto started = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  // The status has to be read before this, as the handle may serve another thread straight
  // afterwards. The header list is freed only once the transfer no longer uses it.
  pool_->give(h);
  // A transfer that failed counts as status 0, even if a status line had arrived.
  metrics::pocketbaseRequest(collectionOf(path), rc == CURLE_OK ? static_cast<int>(status) : 0,
                             std::chrono::steady_clock::now() - started);

  if (rc != CURLE_OK) {
    // The request's own end (cancelled, past its deadline) stays that error.
    if (auto e = ctx.err()) return requestFailed(*e);
    platform::Error cause(errorText[0] ? errorText : curl_easy_strerror(rc));
    // A connection that was never made carried no request.
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST)
      return requestFailed(cause);
    return unanswered(cause);
  }
  if (status >= 400) {
    statusError se{static_cast<int>(status), methodText, std::string(path),
                   cutBody(arrayAnswer ? batchFailure(answer) : answer)};
    // The message has the shortened text, while the whole body goes along so that
    // batchTokenRefused can parse it again.
    return {platform::fail(se.text()), se.Code, std::move(answer)};
  }
  // An answer without a body, such as a 204 to a delete, is a success with an empty record.
  if (answer.empty()) return {Record{}};
  auto parsed = platform::json::read(answer, {.rawKeys = rawKeys});
  if (!parsed) return {platform::fail(parsed.error().wrap("pocketbase: decode response"))};
  // The result type is an object, so a batch's list travels under "items" and Batch takes it out
  // again.
  if (arrayAnswer && parsed->is_array()) return {Record{{"items", std::move(*parsed)}}};
  if (!parsed->is_object())
    return {platform::fail(
        platform::json::typeError("object", *parsed).wrap("pocketbase: decode response"))};
  return {std::move(parsed->get_object())};
}

platform::Result<std::string> Client::login(const platform::Context& ctx) {
  bj::object credentials;
  {
    std::lock_guard lock(mu_);
    credentials["identity"] = adminEmail_;
    credentials["password"] = adminPassword_;
  }
  bj::value body(std::move(credentials));
  // Uses send() and not request(): request() could come back to relogin and wait there for the
  // very login this thread is running.
  Outcome answer = send(ctx, "POST", kLoginPath, &body, "");
  if (!answer.result)
    return platform::fail(answer.result.error().wrap("pocketbase: auto-login failed"));
  auto it = answer.result->find("token");
  if (it == answer.result->end() || !it->value().is_string() || it->value().get_string().empty())
    return platform::fail("pocketbase: auto-login: no token in response");
  return std::string(it->value().get_string());
}

platform::Status Client::relogin(const platform::Context& ctx, const std::string& stale,
                                 bool refused) {
  std::unique_lock lock(mu_);
  // Only one login runs at a time; later callers wait for it and share its outcome. They hold
  // their own pointer to the flight because flight_ is reset before they wake.
  if (auto running = flight_) {
    loginDone_.wait(lock, [&] { return running->done; });
    return running->outcome;
  }
  // Another thread has already replaced the token. If two requests were refused with "T1" and the
  // first has since stored "T2", the second returns here and simply uses "T2".
  if (!token_.empty() && token_ != stale) return {};
  // A refused token is dropped, so that if this login fails the next request logs in first instead
  // of sending it again. In an early renewal it stays, and other requests can go on using it.
  if (refused) token_.clear();
  auto flight = std::make_shared<LoginFlight>();
  flight_ = flight;
  lock.unlock();

  auto token = login(ctx);
  metrics::pocketbaseTokenRenewal(token.has_value());

  lock.lock();
  if (token)
    setTokenLocked(std::move(*token));
  else
    flight->outcome = std::unexpected(token.error());
  // Set under the same lock as the new token, so a waiter that sees done also finds that token in
  // token_.
  flight->done = true;
  flight_.reset();
  loginDone_.notify_all();
  return flight->outcome;
}

platform::Result<Record> Client::Do(const platform::Context& ctx, std::string_view method,
                                    std::string_view path, const bj::value* body,
                                    std::span<const std::string_view> rawKeys) {
  return request(ctx, method, path, body, rawKeys, false);
}

platform::Result<bj::array> Client::Batch(const platform::Context& ctx, bj::array requests) {
  bj::value body(bj::object{{"requests", std::move(requests)}});
  auto answer = request(ctx, "POST", "/api/batch", &body, {}, true);
  if (!answer) return std::unexpected(answer.error());
  auto* items = answer->if_contains("items");
  if (!items || !items->is_array())
    return platform::fail("pocketbase: decode response: the batch answer is no list");
  return std::move(items->get_array());
}

platform::Result<Record> Client::request(const platform::Context& ctx, std::string_view method,
                                         std::string_view path, const bj::value* body,
                                         std::span<const std::string_view> rawKeys,
                                         bool arrayAnswer) {
  std::string token;
  bool autoLogin, renew;
  {
    std::lock_guard lock(mu_);
    token = token_;
    autoLogin = autoLogin_;
    renew = autoLogin_ && renewalDueLocked();
  }
  if (autoLogin && (token.empty() || renew)) {
    // A renewal that fails is no failure yet: the token may still be accepted.
    if (auto st = relogin(ctx, token, false); !st && token.empty())
      return std::unexpected(st.error());
    // Read again because relogin stores the new token only in token_. After a failed renewal this
    // is normally still the old one.
    std::lock_guard lock(mu_);
    token = token_;
  }
  auto refused = [&](const Outcome& o) {
    return tokenRefused(o.status, path) ||
           (arrayAnswer && batchTokenRefused(o.status, o.errorBody));
  };
  Outcome first = send(ctx, method, path, body, token, rawKeys, arrayAnswer);
  if (!refused(first)) return std::move(first.result);
  if (!autoLogin) {
    logRefusal(first.status, method, path);
    return std::move(first.result);
  }

  // Reached only after a refusal with auto-login on. The request is repeated once and no more: a
  // second refusal is logged and returned, so a server that refuses fresh tokens cannot cause a
  // loop.
  if (auto st = relogin(ctx, token, true); !st) return std::unexpected(st.error());
  {
    std::lock_guard lock(mu_);
    token = token_;
  }
  Outcome second = send(ctx, method, path, body, token, rawKeys, arrayAnswer);
  if (refused(second)) logRefusal(second.status, method, path);
  return std::move(second.result);
}

platform::Result<pbList> Client::List(const platform::Context& ctx, std::string_view collection,
                                      std::string_view filter, std::int64_t page,
                                      std::int64_t perPage,
                                      std::span<const std::string_view> rawKeys,
                                      std::string_view sort) {
  std::string path = recordsPath(collection) + "?";
  // The filter "code = 5" on page 1 with 50 per page gives "?filter=code+%3D+5&page=1&perPage=50".
  if (!filter.empty()) path += "filter=" + formEncode(filter) + "&";
  path += "page=" + std::to_string(page) + "&perPage=" + std::to_string(perPage);
  if (!sort.empty()) path += "&sort=" + formEncode(sort);

  auto answer = Do(ctx, "GET", path, nullptr, rawKeys);
  if (!answer) return std::unexpected(answer.error());
  return decodeList(std::move(*answer));
}

platform::Result<std::vector<Record>> Client::ListAll(const platform::Context& ctx,
                                                      std::string_view collection,
                                                      std::string_view filter,
                                                      std::span<const std::string_view> rawKeys,
                                                      std::string_view sort) {
  std::vector<Record> all;
  // Every page is a request of its own, and one that fails discards the pages already read. With
  // pages of 2 and totalItems 5, the count goes 2, 4, 5 and stops after page 3. The test for an
  // empty page ends the loop when fewer records arrive than totalItems says, for example because
  // some were deleted meanwhile.
  for (std::int64_t page = 1;; ++page) {
    auto list = List(ctx, collection, filter, page, kListAllPageSize, rawKeys, sort);
    if (!list) return std::unexpected(list.error());
    if (list->items.empty()) break;
    for (auto& r : list->items) all.push_back(std::move(r));
    if (static_cast<std::int64_t>(all.size()) >= list->totalItems) break;
  }
  return all;
}

}  // namespace pocketbase
