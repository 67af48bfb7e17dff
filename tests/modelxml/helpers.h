#pragma once

#include <pthread.h>

#include <functional>
#include <string>
#include <string_view>

#include "internal/platform/json.h"

namespace modelxml_test {

inline const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Parses JSON written in a test; fails the test on malformed text.
platform::json::bj::value json(std::string_view text);

// `depth` nested elements <e><e>...</e></e>, the innermost holding `innermost`.
std::string nestedDocument(std::size_t depth, std::string_view innermost = "");

// Runs `body` on a thread with a small stack, so that a walk that recursed once per tree
// level would overflow it.
void runOnSmallStack(std::size_t stackBytes, const std::function<void()>& body);

}  // namespace modelxml_test
