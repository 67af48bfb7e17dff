#pragma once

// A small HTTP client for the API tests: one request per call to a loopback port.

#include <string>
#include <vector>

namespace apitest {

struct Reply {
  long status = 0;
  std::string body;
  std::string contentType;
};

// Sends `method` to http://127.0.0.1:<port><target> with `body` (when not empty) and the
// header lines in `headers` ("Name: value"). The target is sent as given, escapes included.
//
// Every answer is also appended to <API_ANSWERS_DIR>/answers-<pid>.jsonl as one JSON object
// per line (method, target, status, contentType, body): after the API tests a test step
// checks each of them against the API description (api/openapi.json).
Reply send(unsigned short port, const std::string& method, const std::string& target,
           const std::string& body = "", const std::vector<std::string>& headers = {});

}  // namespace apitest
