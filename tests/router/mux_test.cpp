/*
 * Sends requests through a Mux and checks which route answers, which parameters it captures, and
 * what comes back when no route fits. Handlers made by named write the route name and its
 * parameters into the body, so one string comparison covers both the choice of route and the
 * captured values. The two table tests take their routes from apiMux, while the smaller ones
 * register just the routes they compare. Requests get their target through http::setTarget before
 * mux.serve sees them, so the tables can hold raw targets with queries and percent escapes.
 * cleanPath is also tested directly, without a Mux.
 */
#include "internal/router/mux.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/platform/http_target.h"

namespace router {
namespace {

namespace http = platform::http;

// EXPECT_TRUE is used because the ASSERT macros return without a value, which a function returning
// a Request does not allow. A target that does not parse is therefore reported with its text, but
// the request is still returned and served.
http::Request makeRequest(std::string method, std::string_view target) {
  http::Request r;
  r.method = std::move(method);
  EXPECT_TRUE(http::setTarget(r, target)) << target;
  return r;
}

// A route that answers with its own name and the parameters it received.
http::Handler named(std::string name) {
  // The name is captured by value because the handler stays in the Mux long after this call has
  // returned.
  return [name](http::Request& r, http::Response& w) {
    w.body = name;
    // Parameters are appended in the iteration order of r.params, and the config cases rely on it:
    // hotelId=7 has to come before roomTypeId=9.
    for (const auto& [key, value] : r.params) w.body += " " + key + "=" + value;
  };
}

// Routes shaped like the API's, where literals and parameters compete.
Mux apiMux() {
  Mux mux;
  mux.handle("GET", "/api/models", named("models.list"));
  mux.handle("POST", "/api/models", named("models.create"));
  mux.handle("GET", "/api/models/{modelId}", named("models.get"));
  mux.handle("PUT", "/api/models/{modelId}", named("models.update"));
  mux.handle("PATCH", "/api/models/{modelId}/status", named("models.status"));
  mux.handle("DELETE", "/api/models/{modelId}", named("models.delete"));
  mux.handle("POST", "/api/models/import/prepare", named("import.prepare"));
  mux.handle("POST", "/api/models/import/match", named("import.match"));
  mux.handle("GET", "/api/models/{modelId}/export", named("models.export"));
  mux.handle("GET", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config", named("config.load"));
  mux.handle("DELETE", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config",
             named("config.clear"));
  // The parameter route takes DELETE and the literal one below it takes GET. DELETE on
  // /api/device-templates/pending must therefore reach this route with id=pending.
  mux.handle("DELETE", "/api/device-templates/{id}", named("templates.delete"));
  mux.handle("GET", "/api/device-templates/pending", named("templates.pending"));
  mux.handle("POST", "/api/device-templates/{id}/approve", named("templates.approve"));
  // This route and the next both fit /api/a/b/c. The table expects a.b.y with y=c, so the leftmost
  // literal decides, even though this route is registered first.
  mux.handle("GET", "/api/a/{x}/c", named("a.x.c"));
  mux.handle("GET", "/api/a/b/{y}", named("a.b.y"));
  return mux;
}

TEST(MuxTest, RoutesByMethodAndPath) {
  struct Case {
    std::string method;
    std::string target;
    std::string wantBody;
  };
  const Case cases[] = {
      {"GET", "/api/models", "models.list"},
      {"POST", "/api/models", "models.create"},
      {"GET", "/api/models/m1", "models.get modelId=m1"},
      {"PATCH", "/api/models/m1/status", "models.status modelId=m1"},
      {"GET", "/api/hotels/7/room-types/9/config", "config.load hotelId=7 roomTypeId=9"},
      {"DELETE", "/api/hotels/7/room-types/9/config", "config.clear hotelId=7 roomTypeId=9"},
      {"GET", "/api/models?page=2", "models.list"},
      // A literal segment beats a parameter.
      {"POST", "/api/models/import/prepare", "import.prepare"},
      {"GET", "/api/device-templates/pending", "templates.pending"},
      {"GET", "/api/a/b/c", "a.b.y y=c"},
      // A literal that leads nowhere gives way to the parameter in its place.
      {"GET", "/api/models/import/export", "models.export modelId=import"},
      {"POST", "/api/device-templates/pending/approve", "templates.approve id=pending"},
      {"GET", "/api/a/b/d", "a.b.y y=d"},
      // Only routes of the request's method compete.
      {"PUT", "/api/models/import", "models.update modelId=import"},
      {"DELETE", "/api/device-templates/pending", "templates.delete id=pending"},
      // Parameters are decoded after the path is split, so an encoded "/" stays inside one.
      {"GET", "/api/models/a%2Fb", "models.get modelId=a/b"},
      {"GET", "/api/models/a%2Fb/export", "models.export modelId=a/b"},
      {"GET", "/api/models/%E4%B8%AD%20x+y", "models.get modelId=中 x+y"},
      // HEAD runs the GET route.
      {"HEAD", "/api/models/m1", "models.get modelId=m1"},
  };
  // One Mux serves the whole table, so a lookup that changed the routes would show in later rows.
  Mux mux = apiMux();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    http::Request r = makeRequest(c.method, c.target);
    http::Response w;
    mux.serve(r, w);
    // The handlers from named set no status, so 200 means that no error or redirect was put in
    // their place.
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, c.wantBody);
  }
}

TEST(MuxTest, AnswersUnroutedRequests) {
  struct Case {
    std::string method;
    std::string target;
    int wantStatus;
    std::string wantAllow;
    std::string wantLocation;
  };
  // Allow is sorted and gathers the methods of whatever routes fit the path, literal or parameter.
  // For /api/device-templates/pending, DELETE comes from {id} and GET from the literal route, and
  // GET brings HEAD with it, giving "DELETE, GET, HEAD".
  const Case cases[] = {
      {"PATCH", "/api/models", 405, "GET, HEAD, POST", ""},
      {"GET", "/api/models/m1/status", 405, "PATCH", ""},
      {"POST", "/api/device-templates/pending", 405, "DELETE, GET, HEAD", ""},
      {"HEAD", "/api/hotels/1/room-types/2/config/x", 404, "", ""},
      {"GET", "/api/nothing", 404, "", ""},
      {"GET", "/", 404, "", ""},
      // Whole paths only.
      {"GET", "/api/models/m1/export/more", 404, "", ""},
      {"GET", "/api", 404, "", ""},
      {"GET", "/api/models/", 404, "", ""},
      // Unclean paths go to their clean form, query kept.
      {"GET", "//api/models?x=1&y=%20", 301, "", "/api/models?x=1&y=%20"},
      {"GET", "/api//models", 301, "", "/api/models"},
      {"GET", "/api/./models", 301, "", "/api/models"},
      {"GET", "/api/hotels/../models/", 301, "", "/api/models/"},
      {"GET", "/api/models/.", 301, "", "/api/models"},
      {"POST", "/api/models/import/prepare/..", 301, "", "/api/models/import"},
      {"GET", "/../../api/models", 301, "", "/api/models"},
      {"DELETE", "/api/hotels//room-types/2/config", 301, "", "/api/hotels/room-types/2/config"},
      {"GET", "/api/models/%2E%2E", 200, "", ""},
      {"GET", "*", 400, "", ""},
  };
  Mux mux = apiMux();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    http::Request r = makeRequest(c.method, c.target);
    http::Response w;
    mux.serve(r, w);
    // The single 200 row shows that dots are cleaned before decoding: %2E%2E is an ordinary
    // segment and matches {modelId} instead of climbing a level.
    EXPECT_EQ(w.status, c.wantStatus);
    EXPECT_EQ(w.headers.get("Allow"), c.wantAllow);
    // The redirect does not depend on a route at the clean path. /api/hotels//room-types/2/config
    // loses its empty segment and goes to /api/hotels/room-types/2/config, which no route in
    // apiMux fits.
    EXPECT_EQ(w.headers.get("Location"), c.wantLocation);
    if (c.wantStatus == 404 || c.wantStatus == 405) {
      EXPECT_EQ(w.body, c.wantStatus == 404 ? "404 page not found\n" : "Method Not Allowed\n");
      EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(w.headers.get("X-Content-Type-Options"), "nosniff");
    }
  }
}

// apiMux has no HEAD route, so the table above covers just the fallback to GET. Here both exist
// for the same path, and the explicit HEAD handler must be chosen.
TEST(MuxTest, HeadRouteOfItsOwnWinsOverGet) {
  Mux mux;
  mux.handle("GET", "/x", named("get"));
  mux.handle("HEAD", "/x", named("head"));
  http::Request r = makeRequest("HEAD", "/x");
  http::Response w;
  mux.serve(r, w);
  EXPECT_EQ(w.body, "head");
}

// The patterns differ only in the parameter's name and so count as the same route. The later
// registration replaces the name along with the handler: /items/5 gives key=5, not id=5.
TEST(MuxTest, RegisteringAgainReplacesTheHandler) {
  Mux mux;
  mux.handle("GET", "/items/{id}", named("first"));
  mux.handle("GET", "/items/{key}", named("second"));
  http::Request r = makeRequest("GET", "/items/5");
  http::Response w;
  mux.serve(r, w);
  EXPECT_EQ(w.body, "second key=5");
}

TEST(CleanPathTest, Table) {
  struct Case {
    std::string in;
    std::string want;
  };
  // A trailing slash is kept only if the input ends in one: /a/b/.. gives /a, but /a/b/../ gives
  // /a/. Going up stops at the root, so in /a/../.. the second step has nothing left to remove and
  // the result is /. Just the exact segments "." and ".." are special; "..." and "..b" are plain
  // names.
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/a/b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"a/b", "/a/b"},
      {"//a//b//", "/a/b/"},
      {"/a/./b/.", "/a/b"},
      {"/a/./b/./", "/a/b/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/a/../..", "/"},
      {"/../a", "/a"},
      {"/..", "/"},
      {"/.", "/"},
      {"/a/...", "/a/..."},
      {"/a/..b/.c", "/a/..b/.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

}  // namespace
}  // namespace router
