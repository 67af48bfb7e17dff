#pragma once

// Parse: reads a model file, detects which of the four model types it is, checks the few
// structural requirements of that type and gathers the metadata shown before an import.

#include <string>
#include <string_view>

#include "internal/platform/error.h"
#include "internal/platform/json.h"
#include "internal/service/modelxml/text_fields.h"

namespace modelxml {

namespace bj = platform::json::bj;

// "host", "peripheral", "base_class" or "condition".
using ModelType = std::string;
inline const ModelType ModelTypeHost = "host";
inline const ModelType ModelTypePeripheral = "peripheral";
inline const ModelType ModelTypeBaseClass = "base_class";
inline const ModelType ModelTypeCondition = "condition";

struct ParseResult {
  modelxml::ModelType ModelType;
  bj::value Tree;   // {rootName: rootObject}
  bj::object Meta;  // modelType, name, protocol, interface and, when found, brand
};

// The whole check of an uploaded file. Every failure is a ParseError: "XML解析失败: ..." for a
// document the tokenizer refuses, "根元素必须为对象" for a root with only text, then the errors of
// detectModelType and validateStructure. Elements may nest `maxDepth` deep (at most kMaxDepth).
platform::Result<ParseResult> Parse(std::string_view xml, std::size_t maxDepth = kMaxDepth);

// Parse and ExtractTextFromXML of one document on a single read of it: the same results, and
// the same first error, as calling the two in turn (the import's prepare step).
struct ParsedModel {
  ParseResult Parsed;
  std::vector<TextField> TextFields;
};
platform::Result<ParsedModel> ParseWithTextFields(std::string_view xml,
                                                  std::size_t maxDepth = kMaxDepth);

// The model type from the root key and the reference fields of its Description.
platform::Result<ModelType> detectModelType(const bj::object& tree);

// Checks that the root object holds what its type needs.
platform::Status validateStructure(const ModelType& type, const bj::object& tree);

// The metadata object; values are strings, "brand" only when the file names one.
bj::object detectMeta(const ModelType& type, const bj::object& tree);

// A string itself; the first element of a non-empty list when it is a string (the text of an
// anchored pair); "" for anything else.
std::string textValue(const bj::value* v);

}  // namespace modelxml
