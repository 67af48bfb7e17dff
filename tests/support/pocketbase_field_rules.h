#pragma once

// What the PocketBase stand-in checks of request bodies and field values, as PocketBase
// v0.39.11 does (each function names the file it follows).

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>

#include "internal/repository/pocketbase/schema.h"

namespace support {

// apis/middlewares_body_limit.go DefaultMaxBodySize: every request body but a record create
// or update.
inline constexpr std::int64_t kPocketBaseMaxBodySize = std::int64_t{32} << 20;

// apis/middlewares_body_limit.go dynamicCollectionBodyLimit: a record create or update may
// carry 32 MiB plus each json field's maximum size (core/field_json.go
// CalculateMaxBodySize: `maxSize`, 1 MiB when 0).
std::int64_t recordBodyLimit(const pocketbase::SchemaCollection& c);

// core/field_json.go PrepareValue: a text sent for a json field is read as JSON when it is
// "null", "true", "false", or starts like a number, a quoted text, a list or an object and is
// valid JSON; any other text stays a text. Other values are kept as sent.
boost::json::value jsonFieldValue(const boost::json::value& sent);

// The validation errors of a record's text and json fields (core/field_text.go,
// core/field_json.go ValidateValue), keyed by field name as PocketBase answers them:
// {"code","message","params"}. Empty when every field holds.
boost::json::object fieldErrors(const pocketbase::SchemaCollection& c,
                                const boost::json::object& record);

}  // namespace support
