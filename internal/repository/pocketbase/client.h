#pragma once

// The single gateway to the PocketBase server: JSON requests with the credential attached,
// automatic superuser re-login (staging), record list paging, and failed answers turned into
// errors of one text form.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/platform/json.h"
#include "internal/repository/pocketbase/superuser_token.h"

namespace pocketbase {

namespace bj = boost::json;

// A record as the server sends it: field name to JSON value, with its text `id`.
using Record = bj::object;

// One page of a record listing.
struct pbList {
  std::int64_t page = 0;
  std::int64_t perPage = 0;
  std::int64_t totalItems = 0;
  std::vector<Record> items;
};

// A list answer (of records, or of collections) read as one page; the error
// "pocketbase: decode list: ..." when its shape does not fit.
platform::Result<pbList> decodeList(Record answer);

// A request whose answer never came (connection dropped, time-out): the server may or may not
// have applied it. Writes are never sent again on their own; a caller that needs to know reads
// back the record id it chose.
PLATFORM_NAMED_ERROR(ErrUnanswered, "pocketbase: no answer");

// The most requests the stores put in one batch; provisioning sets the server's limit to at
// least this.
inline constexpr std::int64_t kBatchMaxRequests = 200;

// Records per page that ListAll asks for: the most PocketBase answers in one page
// (tools/search/provider.go, MaxPerPage, v0.23.0 to v0.39.11; a larger perPage is cut to it).
inline constexpr std::int64_t kListAllPageSize = 1000;
// Overall limit of one request: connecting, sending and reading the answer.
inline constexpr std::chrono::seconds kRequestTimeout{15};

// "/api/collections/{collection}/records" and ".../records/{id}", each name percent-encoded
// as one path segment so that no identifier can change the path.
std::string recordsPath(std::string_view collection);
std::string recordPath(std::string_view collection, std::string_view id);
// Every byte other than ASCII letters, digits, '-', '_' and '~' as %XX.
std::string escapePathSegment(std::string_view segment);
// Query-component form encoding: blank as '+', letters, digits and "-_.~" as they are,
// every other byte as %XX.
std::string formEncode(std::string_view text);

// Automatic login renews the token ahead of its expiry (the JWT's `exp`): once half the
// life it had when received has passed, at most this long before it expires.
inline constexpr std::chrono::hours kRenewAhead{1};
// The log says at most this often that PocketBase refuses the token.
inline constexpr std::chrono::minutes kRefusalLogInterval{1};

// The client shared by every store and every request thread. The lock guards only the token,
// the login settings and the login in flight; requests run in parallel, each on a connection of
// its own taken from a pool of reusable connections. At most one superuser login is under way:
// requests that need a token while it runs wait for it and share its outcome, success or
// failure, so a stalled PocketBase costs all of them one login time-out, not one each.
class Client {
 public:
  // `baseURL` without its trailing "/"s; `token` is sent with every request (empty: none).
  Client(std::string_view baseURL, std::string token);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Turns automatic login on with the superuser credentials.
  void EnableAutoLogin(std::string email, std::string password);
  // Replaces the credential.
  void SetToken(std::string token);

  const std::string& baseURL() const { return baseURL_; }

  // Sends `method` to base URL + `path` (query included) with the JSON `body` when given.
  // Every request but a GET goes on a connection of its own, so that libcurl never sends it
  // again by itself; one whose answer never came is ErrUnanswered (it may have been applied).
  // With automatic login on, a missing token is obtained first, a token due for renewal is
  // renewed first (a failed renewal keeps the old token in use), and a refusal of the token
  // (401, or 403 from a record route: PocketBase runs a request with a token it does not
  // accept as a guest's) leads to one login and one more send, whose outcome is the result.
  // A refusal that stands is logged, at most once per kRefusalLogInterval. Answers: an empty
  // body is an empty object; any other successful body must be a JSON object; status 400 or
  // above is the error "pocketbase: METHOD PATH -> STATUS: BODY" (body cut after 200 bytes +
  // "..."). The request ends when `ctx` is cancelled or past its deadline. Members of the
  // answer named by `rawKeys` are read as raw values (platform::json::ReadOptions).
  platform::Result<Record> Do(const platform::Context& ctx, std::string_view method,
                              std::string_view path, const bj::value* body = nullptr,
                              std::span<const std::string_view> rawKeys = {});
  platform::Result<Record> Do(const platform::Context& ctx, std::string_view method,
                              std::string_view path, const bj::value& body,
                              std::span<const std::string_view> rawKeys = {}) {
    return Do(ctx, method, path, &body, rawKeys);
  }
  // As above, and the answer is also decoded into `target` (its decode error returned as is).
  template <class T>
  platform::Result<Record> Do(const platform::Context& ctx, std::string_view method,
                              std::string_view path, const bj::value* body, T& target) {
    auto rec = Do(ctx, method, path, body);
    if (!rec) return rec;
    if (auto st = platform::json::decodeInto(bj::value(*rec), target); !st)
      return std::unexpected(st.error());
    return rec;
  }

  // POST /api/batch: `requests` ({"method", "url", "body"} each) run by the server in one
  // transaction, all or none (PocketBase v0.23+, when its settings enable batch requests). The
  // answers in order, {"status", "body"} each; a refused batch is the status error of the
  // whole (403 while batch requests are off; 400 naming the failed request, whose own answer
  // leads the error's body: "request N answered S; <that answer>"), and nothing of it was
  // applied. The token is handled as Do handles it: PocketBase runs a batch whose token it
  // refuses as a guest's, so a 400 whose failed request answered 401 or 403 is a refusal.
  platform::Result<bj::array> Batch(const platform::Context& ctx, bj::array requests);

  // One page of `collection`: GET with the query filter (when not empty), page, perPage and
  // sort (when not empty). Without sort the server's order is no order at all: it follows
  // SQLite's query plan.
  platform::Result<pbList> List(const platform::Context& ctx, std::string_view collection,
                                std::string_view filter, std::int64_t page, std::int64_t perPage,
                                std::span<const std::string_view> rawKeys = {},
                                std::string_view sort = {});
  // Every matching record, in pages of kListAllPageSize in the order `sort` asks for. Stops once
  // the records gathered reach the page's totalItems, or at a page without records. Any page error
  // ends the walk with that error.
  platform::Result<std::vector<Record>> ListAll(const platform::Context& ctx,
                                                std::string_view collection,
                                                std::string_view filter,
                                                std::span<const std::string_view> rawKeys = {},
                                                std::string_view sort = {});

 private:
  struct Outcome;
  class ConnectionPool;

  // Do's work; an answer that is a JSON array comes as {"items": array} when `arrayAnswer`.
  platform::Result<Record> request(const platform::Context& ctx, std::string_view method,
                                   std::string_view path, const bj::value* body,
                                   std::span<const std::string_view> rawKeys, bool arrayAnswer);
  Outcome send(const platform::Context& ctx, std::string_view method, std::string_view path,
               const bj::value* body, const std::string& token,
               std::span<const std::string_view> rawKeys = {}, bool arrayAnswer = false);
  // Logs in unless the token now differs from `stale` (another request logged in meanwhile);
  // joins the login in flight, if any, instead of starting another. A `refused` stale token
  // is dropped at once; one only due for renewal stays in use until the new one arrives.
  platform::Status relogin(const platform::Context& ctx, const std::string& stale, bool refused);
  // One superuser login round trip; the new token on success.
  platform::Result<std::string> login(const platform::Context& ctx);
  // Keeps `token` with what its `exp` says (under the lock).
  void setTokenLocked(std::string token);
  // Whether the token should be renewed now (under the lock).
  bool renewalDueLocked() const;
  // Logs that PocketBase refused the token, unless that was logged less than
  // kRefusalLogInterval ago.
  void logRefusal(int status, std::string_view method, std::string_view path);

  const std::string baseURL_;
  std::unique_ptr<ConnectionPool> pool_;

  // The outcome of one login, shared by the requests that waited for it.
  struct LoginFlight {
    bool done = false;
    platform::Status outcome;
  };

  std::mutex mu_;
  std::condition_variable loginDone_;
  std::shared_ptr<LoginFlight> flight_;  // the login under way, if any
  std::string token_;
  std::optional<WallClock::time_point> tokenExpiry_;  // its `exp`, when readable
  WallClock::time_point tokenTakenAt_;
  std::optional<std::chrono::steady_clock::time_point> refusalLoggedAt_;
  bool autoLogin_ = false;
  std::string adminEmail_;
  std::string adminPassword_;
};

}  // namespace pocketbase
