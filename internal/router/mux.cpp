/*
 * Sends a request to the registered route whose method and pattern fit it best, or makes its own
 * redirect or error answer when none does. Registration splits a pattern into literal and
 * parameter segments; serving splits the request path the same way, decodes the pieces and
 * compares them one by one. The path is checked for clean form first, so routes are matched only
 * on paths already in that form. Serving only reads the route list.
 */
#include "internal/router/mux.h"

#include <algorithm>
#include <boost/url/pct_string_view.hpp>
#include <utility>

namespace router {

namespace {

namespace http = platform::http;

// The segments of an absolute path: "/a/b" gives {"a", "b"}, "/a/" gives {"a", ""} and "/"
// gives {""}.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  // Needs a path of at least one character, as substr(1) throws on an empty one. The first
  // character is dropped unseen, so callers make sure it is the slash.
  std::string_view rest = path.substr(1);
  for (;;) {
    std::size_t slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    rest.remove_prefix(slash + 1);
  }
}

// A segment with a malformed escape, such as "%zz", is kept as it came instead of failing the
// request.
std::string decodeSegment(std::string_view segment) {
  auto encoded = boost::urls::make_pct_string_view(segment);
  return encoded ? encoded->decode() : std::string(segment);
}

void writePlain(http::Response& w, int status, std::string_view text) {
  w.status = status;
  w.headers.set("Content-Type", "text/plain; charset=utf-8");
  w.headers.set("X-Content-Type-Options", "nosniff");
  w.body = text;
}

}  // namespace

std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> kept;
  std::string_view rest = path;
  // For "/a//../b/", "a" is kept, the empty segment skipped, ".." removes "a" and "b" is kept,
  // which gives "/b/".
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  std::string clean;
  for (std::string_view segment : kept) {
    clean += '/';
    clean += segment;
  }
  // When no segment is left, as for "/a/..", this adds the root slash; the single test keeps "/"
  // from being doubled.
  if (clean.empty() || path.ends_with('/')) clean += '/';
  return clean;
}

void Mux::handle(std::string_view method, std::string_view pattern, http::Handler handler) {
  Route route{std::string(method), std::string(pattern), {}, std::move(handler)};
  for (std::string_view part : splitPath(pattern)) {
    // A bare "{}" has no name and counts as literal text.
    bool param = part.size() > 2 && part.front() == '{' && part.back() == '}';
    route.segments.push_back(
        Segment{std::string(param ? part.substr(1, part.size() - 2) : part), param});
  }
  // "/models/{id}" and "/models/{modelId}" have the same shape, since parameter names don't count.
  // Replacing keeps one route per method and shape, which find relies on.
  auto sameShape = [&route](const Route& other) {
    return other.method == route.method &&
           std::ranges::equal(other.segments, route.segments, [](const auto& a, const auto& b) {
             return a.param == b.param && (a.param || a.text == b.text);
           });
  };
  if (auto it = std::ranges::find_if(routes_, sameShape); it != routes_.end()) {
    *it = std::move(route);
  } else {
    routes_.push_back(std::move(route));
  }
}

bool Mux::matches(const Route& route, const std::vector<std::string_view>& segments) {
  if (route.segments.size() != segments.size()) return false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = route.segments[i];
    if (s.param ? segments[i].empty() : s.text != segments[i]) return false;
  }
  return true;
}

const Mux::Route* Mux::find(std::string_view method,
                            const std::vector<std::string_view>& segments) const {
  // Of two matching routes, the one with a literal where they first differ.
  auto moreSpecific = [](const Route& a, const Route& b) {
    // Both routes matched the same path, so they have equally many segments and one index serves
    // both. A tie can't occur: their literals agree as well, and handle would have merged them.
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
      if (a.segments[i].param != b.segments[i].param) return !a.segments[i].param;
    }
    return false;
  };
  const Route* best = nullptr;
  for (const Route& route : routes_) {
    if (route.method != method || !matches(route, segments)) continue;
    if (best == nullptr || moreSpecific(route, *best)) best = &route;
  }
  return best;
}

void Mux::serve(http::Request& r, http::Response& w) const {
  if (!r.rawPath.starts_with('/')) {
    w.status = 400;
    return;
  }
  if (std::string clean = cleanPath(r.rawPath); clean != r.rawPath) {
    if (!r.rawQuery.empty()) clean += "?" + r.rawQuery;
    w.status = 301;
    w.headers.set("Location", std::move(clean));
    return;
  }

  // Segments are compared with the routes' literal segments decoded.
  std::vector<std::string> decoded;
  // The path is split before it is decoded, so a "%2F" can't create a new segment. The views in
  // `segments` point into `decoded`, which must stay unchanged while they are used.
  for (std::string_view segment : splitPath(r.rawPath)) decoded.push_back(decodeSegment(segment));
  const std::vector<std::string_view> segments(decoded.begin(), decoded.end());
  const Route* route = find(r.method, segments);
  if (route == nullptr && r.method == "HEAD") route = find("GET", segments);
  if (route != nullptr) {
    r.route = route->pattern;
    r.params.clear();
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (route->segments[i].param) r.params.emplace_back(route->segments[i].text, decoded[i]);
    }
    route->handler(r, w);
    return;
  }

  std::vector<std::string_view> allowed;
  for (const Route& other : routes_) {
    if (!matches(other, segments)) continue;
    allowed.push_back(other.method);
    if (other.method == "GET") allowed.push_back("HEAD");
  }
  if (allowed.empty()) return writePlain(w, 404, "404 page not found\n");
  // std::ranges::unique drops only neighbouring duplicates, so the sort has to come first.
  // Duplicates arise when several patterns fit the path, or when HEAD is registered beside GET.
  std::ranges::sort(allowed);
  auto [first, last] = std::ranges::unique(allowed);
  allowed.erase(first, last);
  std::string allow;
  for (std::string_view method : allowed) {
    if (!allow.empty()) allow += ", ";
    allow += method;
  }
  w.headers.set("Allow", std::move(allow));
  writePlain(w, 405, "Method Not Allowed\n");
}

}  // namespace router
