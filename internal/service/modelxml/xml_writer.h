#pragma once

// Writes an element tree as a normalised XML document: the fixed declaration line, one element
// per line, two spaces of indent per level.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/service/modelxml/node.h"

namespace modelxml {

// The declaration every written document starts with; a line feed follows it.
inline constexpr std::string_view kXMLDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

// The whole document of `root`. Cannot fail: names are written as they are, values escaped.
std::string SerializeTree(const node& root);
// The same, or nothing when the document would pass `limit` bytes: its indent grows with the
// depth, so a deep tree of a few kilobytes can write hundreds of megabytes.
std::optional<std::string> SerializeTreeWithin(const node& root, std::size_t limit);

// Appends `n` and its subtree at `depth` (the root has depth 0): an element with children gets
// its own start and end lines and its Text is dropped; without children, a Text that is empty
// after trimming gives "<name ... />", otherwise the trimmed, escaped text on one line. Stops
// and returns false once `out` passes `limit` bytes.
bool writeNode(std::string& out, const node& n, std::size_t depth, std::size_t limit = SIZE_MAX);

// Appends `s` with & < > and " replaced by their entities; nothing else is changed.
void escapeXML(std::string& out, std::string_view s);

}  // namespace modelxml
