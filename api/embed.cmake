# Writes a C++ source file defining handler::OpenAPIDocument() as the text of INPUT.
# Usage: cmake -DINPUT=api/openapi.json -DOUTPUT=<file.cpp> -P api/embed.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")openapi\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )openapi\"")
endif()
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} at build time; edit that file instead.
#include \"internal/handler/openapi_handler.h\"

namespace handler {

// An array, not a constexpr string_view: the length of a text this long is past what the
// compiler counts at compile time.
const char kDocument[] = R\"openapi(${content})openapi\";

std::string_view OpenAPIDocument() {
  return {kDocument, sizeof kDocument - 1};
}

}  // namespace handler
")
