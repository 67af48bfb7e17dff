#pragma once

// A small HTTP client for the API tests: one request per call to a loopback port.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace apitest {

struct Reply {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, in order

  // The values of the header fields named `name` (any case), joined with ", "; empty when
  // there are none.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

// Sends `method` to http://127.0.0.1:<port><target> with `body` (when not empty) and the
// header lines in `headers` ("Name: value"), from the local address `from` when not empty
// (any of 127.0.0.0/8). The target is sent as given, escapes included.
//
// Every exchange is also appended to <API_ANSWERS_DIR>/answers-<pid>.jsonl as one JSON object
// per line (method, target, requestBody, status, contentType, body): after the API tests two
// test steps check the answers and the request bodies against the API description
// (api/openapi.json).
Reply send(unsigned short port, const std::string& method, const std::string& target,
           const std::string& body = "", const std::vector<std::string>& headers = {},
           const std::string& from = "");

// The code drawn in a captcha picture: the content of each text element, in order.
std::string captchaCode(std::string_view svg);

}  // namespace apitest
