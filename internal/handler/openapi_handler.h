#pragma once

// The API description: an OpenAPI 3.1 document of every route (api/openapi.json in the source
// tree), built into the program so that the server finds it wherever it runs.

#include <string_view>

#include "internal/platform/http.h"

namespace handler {

// The document's JSON text, ending with a line feed.
std::string_view OpenAPIDocument();

// GET /api/openapi.json: the document with status 200 and the JSON content type. Open to all
// in every environment, like the health route.
void WriteOpenAPI(platform::http::Response& w);

}  // namespace handler
