#pragma once

// The two error records of the model-XML package. Both travel as platform::Error values of
// their own kind, so the HTTP layer can tell a serialisation failure from every other failure
// with `isSerializeError` (true only while the error is not wrapped).

#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace modelxml {

// Kind tags: `Error::isKind(&parseErrorKind)` is true for an unwrapped ParseError.
inline const char parseErrorKind = 0;
inline const char serializeErrorKind = 0;

// A model file that cannot be read, typed or anchored.
struct ParseError {
  std::string Path;    // an element name or a text path; may be empty
  std::string Reason;  // Chinese message
  std::string Raw;     // never filled here

  // "ParseError at <path>: <reason>", or "ParseError: <reason>" when the path is empty.
  std::string message() const;
  platform::Error toError() const;
};

// A tree that cannot be written as XML.
struct SerializeError {
  std::string Path;
  std::string Reason;

  // "SerializeError at <path>: <reason>", or "SerializeError: <reason>" without a path.
  std::string message() const;
  platform::Error toError() const;
};

// Shorthands for returning the errors above from a function that yields a platform::Result.
platform::Error parseError(std::string path, std::string reason);
platform::Error serializeError(std::string path, std::string reason);

bool isParseError(const platform::Error& e);
bool isSerializeError(const platform::Error& e);

// The reason of a document that would be written longer than its limit: a deep tree writes an
// indent per level on every line, so a small file can write hundreds of megabytes.
inline constexpr const char* kTooLargeReason = "模型文档过大";

// The reason prefix of every document the tokenizer refuses.
inline constexpr std::string_view kXMLReasonPrefix = "XML解析失败: ";

}  // namespace modelxml
