/*
 * Sends the API description as the whole body, without the success/data envelope.
 */
#include "internal/handler/openapi_handler.h"

namespace handler {

void WriteOpenAPI(platform::http::Response& w) {
  w.status = 200;
  w.headers.set("Content-Type", "application/json; charset=utf-8");
  w.body = OpenAPIDocument();
}

}  // namespace handler
