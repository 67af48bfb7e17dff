#pragma once

// Reads a model file into the element tree with Expat as a strict XML 1.0 tokenizer.

#include <string_view>

#include "internal/platform/error.h"
#include "internal/service/modelxml/node.h"

namespace modelxml {

// Parses `doc` (UTF-8 only) and returns its root element. Element and attribute names keep
// their local part; character data directly inside an element, CDATA included, is joined
// untrimmed into its Text; comments, processing instructions, the DOCTYPE and data outside
// the root are skipped. Only the five predefined entities and character references are known.
//
// Fails with a plain error whose text is the tokenizer's message ("无根元素" for a document
// without elements) when the document is not well-formed, declares an encoding other than
// UTF-8, starts with a UTF-16 byte-order mark, declares or uses any other entity, or nests
// elements deeper than `maxDepth` (at most kMaxDepth), the message then "元素嵌套超过N层".
// Nothing is kept of a failed parse.
//
// Package-internal: callers outside modelxml use Parse, ExtractTextFromXML or
// ApplyAnchorsToXML, which turn a failure into a ParseError ("XML解析失败: " + text).
platform::Result<node> parseXMLTree(std::string_view doc, std::size_t maxDepth = kMaxDepth);

// parseXMLTree with its failure turned into that ParseError.
platform::Result<node> readTree(std::string_view doc, std::size_t maxDepth = kMaxDepth);

}  // namespace modelxml
