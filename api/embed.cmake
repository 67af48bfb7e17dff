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

std::string_view OpenAPIDocument() {
  static constexpr std::string_view kDocument = R\"openapi(${content})openapi\";
  return kDocument;
}

}  // namespace handler
")
