#pragma once

// The display texts of a model file that need or carry an i18n anchor, each addressed by a
// text path, and the writing of anchors into a document at such paths.
//
// Paths: "/Root" for the root; a child adds "/Name", followed by "[i]" (its position among all
// of the parent's children, from 0) when the parent has several children of that name; an
// attribute adds "/@name". An element's text is addressed by the element's path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json.h"
#include "internal/service/modelxml/node.h"

namespace modelxml {

struct TextField {
  std::string Path;
  std::string Value;           // the text without anchor (trimmed unless it was anchored)
  std::string ExistingAnchor;  // "i18n_N" already present, else ""
  std::string Category;        // description, conduction, attribute, event, method, node,
                               // configuration
};

struct AnchorMapping {
  std::string Path;
  std::string Anchor;
};

// {"path", "value", "existingAnchor", "category"}; existingAnchor is always written.
platform::json::bj::value toJson(const TextField& f);
// {"path", "anchor"}.
platform::json::bj::value toJson(const AnchorMapping& m);

// Every attribute value and element text that, trimmed, holds a Chinese character or is an
// anchored text, in document order (attributes, then the element's text, then its children).
// Fails with a ParseError "XML解析失败: ..." when the document cannot be read (or nests elements
// deeper than `maxDepth`).
platform::Result<std::vector<TextField>> ExtractTextFromXML(std::string_view xml,
                                                            std::size_t maxDepth = kMaxDepth);

// Writes each mapping's anchor into the document as "[trimmed value,anchor]" and returns the
// whole document rewritten by SerializeTree. Mappings apply in order: one with an empty anchor
// is skipped; a value that already has an anchor keeps it. Fails with a ParseError carrying the
// mapping's path when the path addresses no attribute and no element with text
// ("路径对应的节点不存在") or a value without Chinese ("文本不含中文，无法应用anchor"), and with
// kTooLargeReason when the rewritten document would pass `limit` bytes; nothing is returned then.
// Elements may nest `maxDepth` deep, as for ExtractTextFromXML.
platform::Result<std::string> ApplyAnchorsToXML(std::string_view xml,
                                                const std::vector<AnchorMapping>& mappings,
                                                std::size_t limit = SIZE_MAX,
                                                std::size_t maxDepth = kMaxDepth);

// ---- the pieces, exposed for the package's tests ----

// The fields of a tree read from a document (the walk of ExtractTextFromXML).
std::vector<TextField> collectTextFields(const node& root);

// `parentPath` + "/" + name, with "[position]" when `repeated`.
std::string indexedPath(std::string_view parentPath, std::string_view name, bool repeated,
                        std::size_t position);

// The category of a path: the first rule whose word the lower-cased path contains.
std::string_view categoryOf(std::string_view path);

// The text part of an anchored value, else the trimmed value.
std::string_view stripAnchor(std::string_view value);
// The anchor of an anchored value, else "".
std::string_view existingAnchor(std::string_view value);

}  // namespace modelxml
