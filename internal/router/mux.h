#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/http.h"

namespace router {

// A router on method and path. A pattern is an absolute path of "/"-separated segments, each
// literal text or a parameter "{name}" that matches one whole, non-empty segment; it matches
// a path only as a whole, so "/a/{x}" matches neither "/a/b/c" nor "/a/b/".
//
// Requests are matched on their still percent-encoded path (Request::rawPath, as filled by
// platform::http::setTarget), one segment at a time, so an encoded "/" stays inside its
// parameter; the handler finds the parameters percent-decoded in Request::params. Of the
// patterns of the request's method that match, the one with a literal at the first segment
// where they differ wins: "/models/import/prepare" beats "/models/{id}/export" beats
// "/models/{id}/{part}". A GET route also answers HEAD when no HEAD route matches.
// The route that takes a request leaves its pattern in Request::route.
//
// Other answers, all without running a route:
// - a path not in clean form (see cleanPath): 301 to the cleaned path, query kept;
// - a path that some pattern matches for other methods only: 405 "Method Not Allowed" with
//   an Allow header naming, in order, the methods the path has (HEAD wherever GET is);
// - a path no pattern matches: 404 "404 page not found";
// - a target that is not a path ("*"): 400.
// The 404 and 405 bodies are plain text ending in a line feed.
//
// Register every route before serving; serve() may then run on many threads at once.
class Mux {
 public:
  // Routes `method` requests matching `pattern` to `handler`. Registering the same method
  // and pattern again (parameter names aside) replaces the earlier handler.
  void handle(std::string_view method, std::string_view pattern, platform::http::Handler handler);

  void serve(platform::http::Request& r, platform::http::Response& w) const;

 private:
  struct Segment {
    std::string text;  // the literal, or the parameter's name
    bool param;
  };
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<Segment> segments;
    platform::http::Handler handler;
  };

  static bool matches(const Route& route, const std::vector<std::string_view>& segments);
  // The most specific route of `method` matching the path `segments`, or nullptr.
  const Route* find(std::string_view method, const std::vector<std::string_view>& segments) const;

  std::vector<Route> routes_;
};

// The shortest path naming the same place as `path`: "/" first, no empty segments, no "."
// segments, ".." segments removed with the segment before them (none above the root). A
// trailing "/" of `path` is kept ("/a/./b/" becomes "/a/b/"); "/a/." and "/a/b/.." become
// "/a" and "/a". The empty path becomes "/".
std::string cleanPath(std::string_view path);

}  // namespace router
