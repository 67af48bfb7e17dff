#pragma once

// XML 1.0 name rules: what the writer may print unescaped, and where a namespace prefix ends.

#include <string_view>

namespace modelxml {

// True when `s` is an XML 1.0 Name (colons allowed).
bool isXMLName(std::string_view s);

// The local part of a prefixed name "prefix:local", where local is itself a name without
// colon; any other name (no colon, several colons, an empty part, a local part that cannot
// start a name such as "a:1b") is returned whole, so that the result is always a valid name
// that reads back unchanged.
std::string_view localName(std::string_view name);

}  // namespace modelxml
