#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/platform/json.h"

namespace domain_test {

// The compact JSON text a record is written as.
template <class T>
std::string jsonText(const T& record) {
  if constexpr (requires { toJson(record); }) {
    auto text = platform::json::toText(toJson(record));
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
  } else {  // a record written only straight to text
    std::string out;
    EXPECT_TRUE(appendJson(out, record).has_value());
    return out;
  }
}

// Decodes a request body into a record.
template <class T>
platform::Status decodeText(std::string_view body, T& record) {
  return platform::json::decodeBody(body, record);
}

}  // namespace domain_test
