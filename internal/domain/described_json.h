#pragma once

// toJson, appendJson and decodeJson of every described record (platform/record.h), found by
// argument-dependent lookup as every record's own are: the JSON form of its description
// (platform/json_record.h).

#include <string>

#include "internal/platform/json_record.h"

namespace domain {

template <platform::record::Described T>
platform::json::bj::value toJson(const T& record) {
  return platform::json::recordValue(record);
}

template <platform::record::Described T>
platform::Status appendJson(std::string& out, const T& record) {
  return platform::json::appendRecord(out, record);
}

template <platform::record::Described T>
platform::Status decodeJson(const platform::json::bj::value& v, T& record) {
  return platform::json::decodeRecord(v, record);
}

}  // namespace domain
