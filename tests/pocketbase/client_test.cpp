#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <thread>

#include "internal/platform/context.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;
using pocketbase::Client;

// Used to tell logins from other requests in the log, and to aim a prepared answer at the login
// alone.
constexpr const char* kLoginPath = "/api/collections/_superusers/auth-with-password";

class ClientTest : public ::testing::Test {
 protected:
  // A client with automatic login whose token the server no longer accepts.
  std::unique_ptr<Client> staleStagingClient() {
    pb.setSuperuser("ops@example.com", "s3cret");
    auto c = std::make_unique<Client>(pb.url(), "stale-token");
    c->EnableAutoLogin("ops@example.com", "s3cret");
    return c;
  }

  support::PocketBaseStandIn pb;
  // Read from pb during construction, so it has to stay declared after it.
  const std::string token = pb.superuserToken();
  platform::Context ctx;
};

TEST_F(ClientTest, SendsJsonWithBareTokenOnEveryRequest) {
  auto rec = pb.seed("model_groups", {{"name", "照明"}});
  std::string id(rec["id"].as_string());
  Client client(pb.url(), token);

  auto got = client.Do(ctx, "GET", pocketbase::recordPath("model_groups", id));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ((*got)["name"], "照明");
  auto created = client.Do(ctx, "POST", pocketbase::recordsPath("model_groups"),
                           bj::object{{"name", "窗帘"}, {"sort_order", 2}});
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_EQ((*created)["sort_order"], 2);
  // The create sent no id, so this one comes from the server; PocketBase's generated ids have 15
  // characters.
  EXPECT_EQ((*created)["id"].as_string().size(), 15u);
  auto patched = client.Do(ctx, "PATCH", pocketbase::recordPath("model_groups", id),
                           bj::object{{"name", "照明设备"}});
  ASSERT_TRUE(patched.has_value()) << patched.error().message();
  EXPECT_EQ((*patched)["name"], "照明设备");
  // A successful delete has no answer body.
  auto deleted = client.Do(ctx, "DELETE", pocketbase::recordPath("model_groups", id));
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  // An empty answer must be accepted as an empty record, although other successful answers have to
  // be JSON objects.
  EXPECT_TRUE(deleted->empty());

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 4u);
  const char* methods[] = {"GET", "POST", "PATCH", "DELETE"};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(methods[i]);
    EXPECT_EQ(sent[i].method, methods[i]);
    EXPECT_EQ(sent[i].header("Content-Type"), "application/json");
    // The token goes into the header as it is, without a "Bearer " prefix.
    EXPECT_EQ(sent[i].authorization, token);
  }
  EXPECT_EQ(sent[0].path, "/api/collections/model_groups/records/" + id);
  // A GET has no body, yet the loop above expects the JSON content type on it as well.
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[1].path, "/api/collections/model_groups/records");
  EXPECT_EQ(sent[1].body, R"({"name":"窗帘","sort_order":2})");
  EXPECT_EQ(sent[2].body, R"({"name":"照明设备"})");
}

TEST_F(ClientTest, NoAuthorizationHeaderWithoutToken) {
  Client client(pb.url(), "");
  auto got = client.ListAll(ctx, "hotels", "");
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message().find("-> 403: "), std::string::npos) << got.error().message();
  auto sent = pb.requests();
  // Without credentials for a login the 403 is final: one request, no resend. The header has to be
  // absent altogether, not present with an empty value.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].hasAuthorization);
}

TEST_F(ClientTest, BaseURLLosesTrailingSlashes) {
  for (const char* suffix : {"", "/", "//", "///"}) {
    SCOPED_TRACE(suffix);
    pb.clearRequests();
    Client client(pb.url() + suffix, token);
    // Slashes are stripped when the client is built. Left in, they would double up with the
    // leading slash of each path and miss the route.
    EXPECT_EQ(client.baseURL(), pb.url());
    ASSERT_TRUE(client.List(ctx, "hotels", "", 1, 10).has_value());
    ASSERT_EQ(pb.requests().size(), 1u);
    EXPECT_EQ(pb.requests()[0].path, "/api/collections/hotels/records");
  }
}

TEST_F(ClientTest, StatusErrorCarriesMethodPathAndCutBody) {
  Client client(pb.url(), token);
  std::string longBody(300, 'x');
  // The marker at the front shows which end survives the cut: the error must hold the first 200
  // bytes of the 300, followed by three dots.
  longBody.replace(0, 5, "START");
  pb.answerNext(1, 404, longBody);
  auto got = client.Do(ctx, "GET", "/api/collections/a/records/b?x=1");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "pocketbase: GET /api/collections/a/records/b?x=1 -> 404: " +
                                       longBody.substr(0, 200) + "...");

  // A body of exactly 200 bytes is not cut; PocketBase's own not-found answer is short.
  pb.answerNext(1, 500, std::string(200, 'y'));
  // Exactly 200 bytes is the boundary, so no dots may follow.
  got = client.Do(ctx, "DELETE", "/p");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "pocketbase: DELETE /p -> 500: " + std::string(200, 'y'));

  got = client.Do(ctx, "PATCH", pocketbase::recordPath("firmware", "nope"), bj::object{});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "pocketbase: PATCH /api/collections/firmware/records/nope -> 404: "
            R"({"data":{},"message":"The requested resource wasn't found.","status":404})");
}

TEST_F(ClientTest, SuccessfulAnswerMustBeAJsonObject) {
  Client client(pb.url(), token);
  // Two of the bodies are valid JSON but not objects, and two are not JSON at all. Both kinds have
  // to give the same decode error even though the status is 200.
  struct Case {
    std::string body;
  } cases[] = {{"[1,2]"}, {"not json"}, {"\"text\""}, {"{\"a\":"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    pb.answerNext(1, 200, c.body);
    auto got = client.Do(ctx, "GET", "/x");
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message().starts_with("pocketbase: decode response: "))
        << got.error().message();
  }
  pb.answerNext(1, 200, "{\"ok\":true}");
  auto got = client.Do(ctx, "GET", "/x");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["ok"], true);
}

struct Named {
  std::string name;
};
// Lives in the same namespace as Named, so argument-dependent lookup can find it from the client's
// code when a Named is passed as the target.
platform::Status decodeJson(const bj::value& v, Named& n) {
  return platform::json::Fields().add("name", n.name).decode(v);
}

TEST_F(ClientTest, AnswerDecodedIntoTarget) {
  auto rec = pb.seed("model_groups", {{"name", "x"}});
  Client client(pb.url(), token);
  Named target;
  // The fourth argument is the request body, which a GET leaves null; the answer is decoded into
  // the last one.
  auto got = client.Do(ctx, "GET",
                       pocketbase::recordPath("model_groups", std::string(rec["id"].as_string())),
                       nullptr, target);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(target.name, "x");

  // The body is a proper object, so it passes the client's own check and fails in the target's
  // decoder, because name must be text. The cause stays recognisable as ErrDecode.
  pb.answerNext(1, 200, R"({"name":5})");
  auto bad = client.Do(ctx, "GET", "/x", nullptr, target);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().is(platform::json::ErrDecode));
}

TEST_F(ClientTest, AutoLoginRetriesOnceAfter401) {
  auto client = staleStagingClient();
  pb.seed("hotels", {{"hotel_id", 1}});
  auto got = client->ListAll(ctx, "hotels", "");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->size(), 1u);

  auto sent = pb.requests();
  // The expected order is the refused request, the login, then the same request again with the new
  // token.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].authorization, "stale-token");
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].path, kLoginPath);
  // The login must not carry the stale token along; it identifies itself by the body alone.
  EXPECT_FALSE(sent[1].hasAuthorization);
  EXPECT_EQ(sent[1].body, R"({"identity":"ops@example.com","password":"s3cret"})");
  // The resend has to repeat path and query unchanged, or the caller would get the answer to a
  // different request.
  EXPECT_EQ(sent[2].target(), sent[0].target());
  EXPECT_TRUE(pb.acceptsToken(sent[2].authorization));

  // The new token is kept: the next request is sent once.
  pb.clearRequests();
  ASSERT_TRUE(client->ListAll(ctx, "hotels", "").has_value());
  ASSERT_EQ(pb.requests().size(), 1u);
  EXPECT_EQ(pb.requests()[0].authorization, sent[2].authorization);
}

TEST_F(ClientTest, SecondAnswerIsTheResultEvenWhenItFailsAgain) {
  auto client = staleStagingClient();
  // The two refusals are tied to the hotels path, so the login between them is answered normally
  // and the resend is refused as well.
  pb.answerNext(2, 401, "", "/api/collections/hotels");
  auto got = client->ListAll(ctx, "hotels", "");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with(
      "pocketbase: GET /api/collections/hotels/records?page=1&perPage=1000 -> 401: "))
      << got.error().message();
  EXPECT_EQ(pb.requests().size(), 3u);  // send, login, send: no third send
}

TEST_F(ClientTest, FailedLoginIsReturnedAndRequestNotResent) {
  // One login that is refused, and three that answer 200 without a usable token. A missing, empty
  // or non-text token must count as a failed login, as resending with it could only be refused
  // again.
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {"refused", 400, "",
       "pocketbase: auto-login failed: pocketbase: POST "
       "/api/collections/_superusers/auth-with-password -> 400: "
       R"({"data":{},"message":"Something went wrong while processing your request.","status":400})"},
      {"no token", 200, R"({"record":{}})", "pocketbase: auto-login: no token in response"},
      {"empty token", 200, R"({"token":""})", "pocketbase: auto-login: no token in response"},
      {"token not text", 200, R"({"token":7})", "pocketbase: auto-login: no token in response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client for each case, so that no login state carries over from the one before.
    auto client = staleStagingClient();
    pb.clearRequests();
    pb.answerNext(1, c.status, c.body, kLoginPath);
    auto got = client->Do(ctx, "GET", pocketbase::recordsPath("hotels") + "?page=1&perPage=1");
    ASSERT_FALSE(got.has_value());
    // The caller gets the login's error and not the refusal that led to it, since the login is
    // what has to be put right.
    EXPECT_EQ(got.error().message(), c.want);
    auto sent = pb.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[1].path, kLoginPath);
  }
}

// PocketBase runs a request whose token it does not accept as a guest's: the record routes
// answer 403, the collections API 401. Without automatic login the refusal is the answer, and
// the log says so once per minute, not once per request.
TEST_F(ClientTest, WithoutAutoLoginARefusalIsReturnedAndLoggedOncePerMinute) {
  // A negative lifetime yields a token that has already expired, so it is well formed but no
  // longer accepted.
  Client client(pb.url(), pb.superuserToken(-1s));
  testing::internal::CaptureStderr();
  auto got = client.Do(ctx, "GET", pocketbase::recordPath("hotels", "abc"));
  auto again = client.Do(ctx, "GET", pocketbase::recordsPath("hotels") + "?page=1");
  auto collections = client.Do(ctx, "GET", "/api/collections");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "pocketbase: GET /api/collections/hotels/records/abc -> 403: "
            R"({"data":{},"message":"Only superusers can perform this action.","status":403})");
  ASSERT_FALSE(again.has_value());
  ASSERT_FALSE(collections.has_value());
  EXPECT_NE(collections.error().message().find("-> 401: "), std::string::npos);
  // Three calls, three requests: with no credentials set there is neither a login nor a resend.
  EXPECT_EQ(pb.requests().size(), 3u);
  EXPECT_NE(log.find("[pocketbase] PocketBase refused the superuser token (403 on GET "
                     "/api/collections/hotels/records/abc)"),
            std::string::npos)
      << log;
  // Three refusals within the minute leave a single line, and it names the first of them.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A 401 counts as a refused token on any of these paths, a 403 only on record routes. There
// "records" must be a whole path segment, so "recordsx" does not qualify, while a query after it
// does no harm.
TEST_F(ClientTest, RefusalsOfTheTokenAreRetriedOnceAfterALogin) {
  struct Case {
    int status;
    std::string path;
    bool retried;
  } cases[] = {
      {401, "/api/collections/x/records/y", true},
      {401, "/api/collections", true},
      {403, "/api/collections/x/records/y", true},
      {403, "/api/collections/x/records", true},
      {403, "/api/collections/x/records?page=1", true},
      {403, "/api/collections", false},
      {403, "/api/collections/x/recordsx", false},
      {400, "/api/collections/x/records/y", false},
      {404, "/api/collections/x/records/y", false},
      {500, "/api/collections/x/records/y", false},
  };
  auto client = staleStagingClient();
  client->SetToken(token);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.path);
    pb.clearRequests();
    pb.answerNext(1, c.status);
    // The result is ignored on purpose; what counts is the number of requests, 3 with a login and
    // a resend or 1 without.
    client->Do(ctx, "GET", c.path);
    auto sent = pb.requests();
    ASSERT_EQ(sent.size(), c.retried ? 3u : 1u);
    if (c.retried) {
      EXPECT_EQ(sent[1].path, kLoginPath);
    }
  }
}

// A batch with a refused token fails on its first request as a guest's (400 naming that
// request's 403): the client logs in and sends the batch once more, which applies it.
TEST_F(ClientTest, ABatchWhoseTokenIsRefusedIsSentAgainAfterALogin) {
  auto client = staleStagingClient();
  const bj::array one{pocketbase::batchRequest("POST", pocketbase::recordsPath("model_groups"),
                                               bj::object{{"name", "g"}})};
  auto done = client->Batch(ctx, one);
  ASSERT_TRUE(done.has_value()) << done.error().message();
  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].path, "/api/batch");
  EXPECT_EQ(sent[1].path, kLoginPath);
  EXPECT_EQ(sent[2].path, "/api/batch");
  // The refused batch stored nothing and the resend was applied once, so there is one record and
  // not two.
  EXPECT_EQ(pb.records("model_groups").size(), 1u);

  // Another request's failure in a batch is no refusal of the token.
  pb.clearRequests();
  // The outer status is the same 400 as for a refused token, but the inner request failed with 400
  // and not 403. The client has to look inside the answer to tell the two apart.
  pb.answerNext(1, 400,
                R"({"data":{"requests":{"0":{"code":"batch_request_failed",)"
                R"("message":"Batch request failed.","response":{"data":{},)"
                R"("message":"Failed.","status":400}}}},"message":"Batch transaction )"
                R"(failed.","status":400})",
                "/api/batch");
  ASSERT_FALSE(client->Batch(ctx, one).has_value());
  // Sending such a batch again would only repeat the failure, so there is no login and no second
  // batch.
  EXPECT_EQ(pb.requests().size(), 1u);
}

// A long-running staging process: tokens that last two seconds expire several times while
// it sends requests, and it renews each ahead of its expiry, so no request is refused.
TEST_F(ClientTest, AutoLoginRenewsTheTokenAheadOfItsExpiry) {
  pb.setSuperuser("ops@example.com", "s3cret");
  pb.setTokenLifetime(2s);
  pb.seed("hotels", {{"hotel_id", 1}});
  Client client(pb.url(), "");
  client.EnableAutoLogin("ops@example.com", "s3cret");
  int calls = 0;
  // Five seconds of requests at 50 ms intervals span more than two token lifetimes, so a client
  // that never renewed would be refused along the way.
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    auto got = client.ListAll(ctx, "hotels", "");
    ASSERT_TRUE(got.has_value()) << got.error().message();
    ++calls;
  }
  int logins = 0, listings = 0;
  // Splits the log into logins and listings. Equal numbers of listings and calls mean that no
  // request had to be sent twice.
  for (const auto& r : pb.requests()) (r.path == kLoginPath ? logins : listings)++;
  EXPECT_EQ(listings, calls);  // none refused and sent again
  // Tokens of 2 seconds cover 5 seconds with at least three logins. The upper bound catches a
  // client that renews far too early or before each request.
  EXPECT_GE(logins, 3);
  EXPECT_LE(logins, 6);
}

TEST_F(ClientTest, AutoLoginFetchesAMissingTokenFirst) {
  pb.setSuperuser("ops@example.com", "s3cret");
  Client client(pb.url(), "");
  client.EnableAutoLogin("ops@example.com", "s3cret");
  ASSERT_TRUE(client.List(ctx, "hotels", "", 1, 5).has_value());
  auto sent = pb.requests();
  // With no token at all the client logs in before it sends anything, which saves a request that
  // could only be refused.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, kLoginPath);
  EXPECT_TRUE(pb.acceptsToken(sent[1].authorization));
}

TEST_F(ClientTest, ConcurrentRejectionsShareOneLogin) {
  auto client = staleStagingClient();
  pb.seed("hotels", {{"hotel_id", 1}});
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // Each thread has its own context, so nothing but the client itself is shared between them.
      platform::Context own;
      if (client->ListAll(own, "hotels", "").has_value()) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kThreads);
  int logins = 0;
  for (const auto& r : pb.requests()) logins += r.path == kLoginPath;
  // Several requests may be refused with the same stale token, but the first login settles it for
  // all: a thread refused later has to notice that the token was replaced meanwhile and use the
  // new one.
  EXPECT_EQ(logins, 1);
}

TEST_F(ClientTest, RequestsDuringAStalledLoginShareItsFailure) {
  pb.setSuperuser("ops@example.com", "s3cret");
  // Far longer than the first caller's deadline of one second, so the login can end only by that
  // deadline.
  pb.setDelay(30s);  // the login hangs until the stand-in stops
  Client client(pb.url(), "");
  client.EnableAutoLogin("ops@example.com", "s3cret");
  constexpr int kWaiters = 5;
  // Sized before the threads start, so each of them writes to its own element and no lock is
  // needed.
  std::vector<platform::Result<pocketbase::Record>> results(kWaiters + 1);
  std::vector<std::thread> threads;
  // The first request's login gives up at its deadline; the others arrive while it runs.
  threads.emplace_back([&] { results[0] = client.Do(ctx.withTimeout(1s), "GET", "/x"); });
  while (pb.requests().empty()) std::this_thread::sleep_for(5ms);
  // These start once the login is in the log, so they find it running and wait for it. They have
  // no deadline of their own, yet end with the first caller's deadline error.
  for (int i = 1; i <= kWaiters; ++i)
    threads.emplace_back([&, i] { results[i] = client.Do(ctx, "GET", "/x"); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message().starts_with("pocketbase: auto-login failed: "))
        << r.error().message();
    EXPECT_TRUE(r.error().is(platform::ErrDeadlineExceeded));
  }
  auto sent = pb.requests();
  // The login is the sole request: the waiters neither start another one after the failure nor
  // send /x without a token.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, kLoginPath);
}

TEST_F(ClientTest, ListQueryInKeyOrderFormEncoded) {
  Client client(pb.url(), token);
  for (int i = 1; i <= 3; ++i) pb.seed("hotels", {{"hotel_id", i}, {"group_name", "东区"}});
  pb.seed("hotels", {{"hotel_id", 9}, {"group_name", "西区"}});

  // The filter matches hotels 1 and 3. With one record per page the total is still 2, so the total
  // counts matches and not the items returned.
  auto page = client.List(ctx, "hotels", "group_name = \"东区\" && hotel_id != 2", 1, 1);
  ASSERT_TRUE(page.has_value()) << page.error().message();
  EXPECT_EQ(page->totalItems, 2);
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0]["hotel_id"], 1);

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The keys come in alphabetical order, spaces become plus signs, and the quotes, ampersands and
  // Chinese characters are percent-encoded byte by byte. An unescaped && would end the filter
  // early.
  EXPECT_EQ(sent[0].query,
            "filter=group_name+%3D+%22%E4%B8%9C%E5%8C%BA%22+%26%26+hotel_id+%21%3D+2"
            "&page=1&perPage=1");

  pb.clearRequests();
  ASSERT_TRUE(client.List(ctx, "hotels", "", 3, 50).has_value());
  // An empty filter is left out of the query entirely.
  EXPECT_EQ(pb.requests()[0].query, "page=3&perPage=50");
}

TEST_F(ClientTest, ListAnswerOfTheWrongShape) {
  Client client(pb.url(), token);
  // All four are JSON objects, so they pass the general check and fail in the list decoder: items
  // that is no array, an item that is no object, a total given as text and a fractional page
  // number.
  for (const char* body : {R"({"items":5})", R"({"items":[1]})", R"({"totalItems":"3"})",
                           R"({"page":1.5,"items":[]})"}) {
    SCOPED_TRACE(body);
    pb.answerNext(1, 200, body);
    auto got = client.List(ctx, "hotels", "", 1, 10);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message().starts_with("pocketbase: decode list: "))
        << got.error().message();
  }
}

// Pages of the most records PocketBase answers in one (tools/search/provider.go, MaxPerPage).
TEST_F(ClientTest, ListAllWalksPagesOf1000) {
  ASSERT_EQ(pocketbase::kListAllPageSize, 1000);
  // 2450 records need pages of 1000, 1000 and 450, hence the three requests expected below.
  const int n = 2 * 1000 + 450;
  for (int i = 0; i < n; ++i) pb.seed("model_groups", {{"sort_order", i}});
  Client client(pb.url(), token);
  auto all = client.ListAll(ctx, "model_groups", "sort_order >= 0", {}, "@rowid");
  ASSERT_TRUE(all.has_value()) << all.error().message();
  ASSERT_EQ(all->size(), static_cast<std::size_t>(n));
  // The pages have to be joined in order with no gap or repeat, so record i carries sort order i
  // throughout.
  for (int i = 0; i < n; ++i) ASSERT_EQ((*all)[static_cast<std::size_t>(i)]["sort_order"], i);

  auto sent = pb.requests();
  ASSERT_EQ(sent.size(), 3u);
  for (int p = 1; p <= 3; ++p) {
    // Filter and sort are repeated on each page. Without a fixed order the server could shift
    // records between pages, and some would be missed or read twice.
    EXPECT_EQ(
        sent[static_cast<std::size_t>(p - 1)].query,
        "filter=sort_order+%3E%3D+0&page=" + std::to_string(p) + "&perPage=1000&sort=%40rowid");
  }
}

TEST_F(ClientTest, ListAllStopsAtReportedTotalOrEmptyPage) {
  for (int i = 0; i < 1250; ++i) pb.seed("model_groups", {{"sort_order", i}});
  Client client(pb.url(), token);
  struct Case {
    std::optional<std::int64_t> reported;
    std::size_t wantRecords, wantRequests;
  } cases[] = {
      {std::nullopt, 1250, 2},
      {10, 1000, 1},    // the server's total is trusted
      {5000, 1250, 3},  // a total never reached: the empty third page ends the walk
  };
  for (const auto& c : cases) {
    // Labels the case by its reported total, with -1 standing for none.
    SCOPED_TRACE(c.reported.value_or(-1));
    pb.clearRequests();
    pb.setReportedTotal(c.reported);
    auto all = client.ListAll(ctx, "model_groups", "");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), c.wantRecords);
    EXPECT_EQ(pb.requests().size(), c.wantRequests);
  }
}

TEST_F(ClientTest, ListAllPageErrorEndsTheWalk) {
  pb.seed("model_groups", {{"sort_order", 1}});
  Client client(pb.url(), token);
  pb.failList("model_groups", 500);
  auto all = client.ListAll(ctx, "model_groups", "");
  ASSERT_FALSE(all.has_value());
  // An error on a page fails the whole listing, so a caller never mistakes part of the records for
  // all of them.
  EXPECT_TRUE(all.error().message().starts_with(
      "pocketbase: GET /api/collections/model_groups/records?page=1&perPage=1000 -> 500: "));
}

TEST_F(ClientTest, IdentifierCannotChangeThePath) {
  // This record must still be there after all the attempts below.
  pb.seed("firmware", {{"id", "abcdefghijklmno"}});
  Client client(pb.url(), token);
  for (std::string id : {"../../_superusers/records", "abc/def", "a?b=c", "x#y", "..", "."}) {
    SCOPED_TRACE(id);
    pb.clearRequests();
    auto got = client.Do(ctx, "DELETE", pocketbase::recordPath("firmware", id));
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message().find("-> 404"), std::string::npos);
    ASSERT_EQ(pb.requests().size(), 1u);
    // The id arrives as one escaped segment with an empty query: its slashes, dots, question mark
    // and hash have not moved the request to another route.
    EXPECT_EQ(pb.requests()[0].path,
              "/api/collections/firmware/records/" + pocketbase::escapePathSegment(id));
    EXPECT_EQ(pb.requests()[0].query, "");
  }
  EXPECT_EQ(pb.records("firmware").size(), 1u);
}

TEST_F(ClientTest, ConnectionsAreReused) {
  Client client(pb.url(), token);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.List(ctx, "hotels", "", 1, 1).has_value());
  // Five calls in a row share a single connection, as the client keeps it open between requests.
  EXPECT_EQ(pb.connectionsAccepted(), 1);
}

TEST(PathAndQueryEncoding, Table) {
  // The two encodings differ in two places: a space is %20 in a path but a plus in a form, and a
  // dot is escaped only in a path, where "." and ".." would otherwise be read as steps through the
  // tree.
  struct Case {
    std::string in, segment, form;
  } cases[] = {
      {"abc123XYZ", "abc123XYZ", "abc123XYZ"},
      {"a-b_c~d.e", "a-b_c~d%2Ee", "a-b_c~d.e"},
      {"a b", "a%20b", "a+b"},
      {"a/b?c#d&e=f+g%", "a%2Fb%3Fc%23d%26e%3Df%2Bg%25", "a%2Fb%3Fc%23d%26e%3Df%2Bg%25"},
      {"东", "%E4%B8%9C", "%E4%B8%9C"},
      {"\"q\"\n", "%22q%22%0A", "%22q%22%0A"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(pocketbase::escapePathSegment(c.in), c.segment);
    EXPECT_EQ(pocketbase::formEncode(c.in), c.form);
  }
  EXPECT_EQ(pocketbase::recordPath("model_groups", "a/b"),
            "/api/collections/model_groups/records/a%2Fb");
}

TEST_F(ClientTest, TransportFailureAndContextEnd) {
  std::string deadURL;
  {
    // Started just to obtain an address and stopped at the end of the block, so that nothing
    // listens there when the client connects.
    support::PocketBaseStandIn gone;
    deadURL = gone.url();
  }
  Client dead(deadURL, "");
  auto got = dead.Do(ctx, "GET", "/api/health");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message().starts_with("pocketbase: request failed: GET " + deadURL +
                                                "/api/health: "))
      << got.error().message();

  Client client(pb.url(), token);
  platform::Context cancelled;
  // Cancelled before the call, so the client must give up without sending, which the empty request
  // log confirms.
  cancelled.cancel();
  got = client.Do(cancelled, "GET", "/x");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is(platform::ErrCanceled));
  EXPECT_TRUE(pb.requests().empty());

  pb.setDelay(10s);  // the stand-in answers when it stops, long after the deadline
  platform::Context inFlight;
  platform::Result<pocketbase::Record> cancelledResult;
  std::thread caller([&] { cancelledResult = client.Do(inFlight, "GET", "/x"); });
  while (pb.requests().empty()) std::this_thread::sleep_for(5ms);
  inFlight.cancel();
  // Joining before the result is read is what makes the plain variable usable across the threads.
  caller.join();
  ASSERT_FALSE(cancelledResult.has_value());
  EXPECT_TRUE(cancelledResult.error().is(platform::ErrCanceled));

  got = client.Do(ctx.withTimeout(100ms), "GET", "/x");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is(platform::ErrDeadlineExceeded));
  // A deadline is reported like any other failed request, with method and full address, while the
  // check above shows that the cause can still be told apart by its kind.
  EXPECT_EQ(got.error().message(),
            "pocketbase: request failed: GET " + pb.url() + "/x: context deadline exceeded");
}

}  // namespace
