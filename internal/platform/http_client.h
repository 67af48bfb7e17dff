#pragma once

// The outbound HTTP client (PocketBase, translation): one request at a time per call, bound
// to the caller's context and to a total time-out, with a cap on how much of an answer is
// read.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/context.h"
#include "internal/platform/error.h"

namespace platform::httpclient {

struct Request {
  std::string method = "GET";
  std::string url;  // absolute http or https URL, already encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when not empty
};

struct Reply {
  long status = 0;
  std::string body;        // at most the read limit
  bool truncated = false;  // the answer went on beyond the limit; the rest was not read
};

// Safe to share between threads: every call uses a connection of its own. Redirects are
// followed (at most 10, http and https only).
class Client {
 public:
  explicit Client(std::chrono::milliseconds timeout);

  // Sends `req` and reads the status and at most `maxBody` bytes of the answer; the status
  // code is not judged. The whole exchange (connect, send, receive) ends after the client's
  // time-out or at the context's deadline, whichever comes first, and as soon as the context
  // is cancelled. Failures read "<METHOD> <url without query>: <reason>"; a cancelled or
  // expired context gives its own error (ErrCanceled, ErrDeadlineExceeded) as the reason.
  // The query string never appears in an error, since it may carry request data.
  Result<Reply> send(const Context& ctx, const Request& req, std::size_t maxBody) const;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace platform::httpclient
