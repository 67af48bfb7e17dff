#pragma once

// The category rules of text paths, as bit sets of the rule words found, so that a walk can
// add up the words of a path one step at a time.

#include <string_view>

namespace modelxml {

enum : unsigned {
  kWordDescription = 1u << 0,    // "/description"
  kWordConduction = 1u << 1,     // "conction" or "condiction"
  kWordAttribute = 1u << 2,      // "attribute"
  kWordEvent = 1u << 3,          // "event"
  kWordMethod = 1u << 4,         // "method" or "param"
  kWordNode = 1u << 5,           // "node"
  kWordConfiguration = 1u << 6,  // "configuration"
};

// The rule words in one path segment (ASCII letter case ignored); `afterSlash` when the
// segment directly follows a "/", which "/description" needs.
unsigned categoryWords(std::string_view segment, bool afterSlash);

// The category of a path whose segments hold `words`: the first rule that matches.
std::string_view categoryOfWords(unsigned words);

}  // namespace modelxml
