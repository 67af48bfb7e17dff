#pragma once

// Free-form JSON objects inside records (`params`, `configJson`, template-library entries):
// the server keeps them without looking inside, writes their keys sorted by byte value and
// reads their numbers as double-precision values.

#include <optional>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

namespace bj = platform::json::bj;

// The JSON form of a free-form object: a copy with every object's keys sorted.
bj::value freeFormJson(const bj::object& object);
bj::value freeFormJson(const std::optional<bj::object>& object);
// A list of free-form objects; its null entries stay null.
bj::value freeFormJson(const std::optional<std::vector<bj::value>>& entries);

// Decodes a JSON object as a free-form value; every number in it becomes a double. Fails when
// `v` is not an object. In a list, an entry is such an object or null, kept as null.
platform::Status decodeFreeForm(const bj::value& v, bj::object& out);
platform::Status decodeFreeForm(const bj::value& v, std::optional<bj::object>& out);
platform::Status decodeFreeForm(const bj::value& v, std::optional<std::vector<bj::value>>& out);
// The same for the next value of `in`, with the same result (see platform::json::Fields).
bool decodeFreeForm(platform::json::TextSource& in, std::optional<bj::object>& out);

}  // namespace domain
