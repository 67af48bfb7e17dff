/*
 * Turns the readiness check into an answer, putting the check's own error text into the 503
 * message.
 */
#include "internal/handler/ready_handler.h"

#include "internal/handler/response.h"

namespace handler {

void ReadyHandler::Ready(http::Request& r, http::Response& w) const {
  if (auto st = readiness_.Check(r.context); !st)
    return writeError(w, 503, "NOT_READY", "存储不可用: " + st.error().message());
  writeOK(w, bj::object{{"status", "ready"}});
}

}  // namespace handler
