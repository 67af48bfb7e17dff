#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/http.h"
#include "internal/platform/log.h"

namespace router {

// The CORS layer, outermost. An allowed request's answer allows its own Origin with
// credentials, the methods GET, POST, PUT, PATCH, DELETE and OPTIONS, and the request
// headers Content-Type, Authorization and X-Dev-Admin. A request whose method is exactly
// "OPTIONS" is a pre-flight: answered 204 without a body, whatever its path, and `next`
// never sees it.
//
// A request without an Origin (or an empty one) gets no CORS headers. With `allowedOrigins`
// empty every other request is allowed, its Origin echoed as it came. Otherwise only a
// request whose Origin names one of
// `allowedOrigins` (same scheme, host and port; see canonicalOrigin) is allowed; other
// answers carry no CORS headers, and a pre-flight with any other Origin is refused: 403
// "ORIGIN_NOT_ALLOWED". Every answer carries "Vary: Origin", in both modes, since its CORS
// headers depend on the Origin. Entries that are no origin never match.
platform::http::Handler cors(platform::http::Handler next,
                             const std::vector<std::string>& allowedOrigins = {});

// Adds header fields to an answer of the request.
using AnswerHook = std::function<void(const platform::http::Request&, platform::http::Response&)>;
// The header fields of the CORS layer alone, by the same rules, for the answers that never pass
// through it: the HTTP server's own refusals (Server::Options::ownAnswers).
AnswerHook corsHeaders(const std::vector<std::string>& allowedOrigins = {});

// Where request log lines go.
using LogSink = std::function<void(std::string_view)>;

// The request log: runs `next`, then writes one line "<method> <path> <elapsed>" with the
// percent-decoded path without query and the elapsed time as a duration text (850ns,
// 12.5µs, 3.04ms, 1m2.5s). Every answer is logged, whatever its status. The line goes to the
// process log, which escapes its control characters, so a path holding a line feed stays on
// its one line there; in the JSON log format the line also carries the fields method, path,
// status, duration (seconds, a number) and route (the pattern of the route that took the
// request; empty when none did).
platform::http::Handler requestLog(platform::http::Handler next);
// The same with the text line going to `sink` as it is.
platform::http::Handler requestLog(platform::http::Handler next, LogSink sink);

}  // namespace router
