#pragma once

// Writes an element tree as a normalised XML document: the fixed declaration line, one element
// per line, two spaces of indent per level.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The walk of writeNode, which can stop after any element and go on later.
class NodeWriter {
 public:
  NodeWriter(const node& n, std::size_t depth) : work_{{&n, depth, false}} {}
  // Appends whole lines while `out` holds at most `until` bytes, until the subtree is written.
  void write(std::string& out, std::size_t until);
  bool done() const { return work_.empty(); }

 private:
  // An element with children is visited twice: once to open it, once to close it.
  struct Visit {
    const node* element;
    std::size_t depth;
    bool closing;
  };
  std::vector<Visit> work_;
};

// SerializeTree's document of a tree it shares, written piece by piece: pieces of whole lines,
// so that a long document never needs to be held whole. Copies write on from where the
// original stood.
class DocumentPieces {
 public:
  explicit DocumentPieces(std::shared_ptr<const node> root);
  // Appends the next lines to `out` until it holds `atLeast` bytes or the document has ended.
  void fill(std::string& out, std::size_t atLeast);
  bool ended() const { return declared_ && walk_.done(); }

 private:
  std::shared_ptr<const node> root_;
  NodeWriter walk_;
  bool declared_ = false;
};

// The length of SerializeTree(root), counted piece by piece; nothing once it passes `limit`.
std::optional<std::size_t> documentLength(std::shared_ptr<const node> root,
                                          std::size_t limit = SIZE_MAX);

// Appends `s` with & < > and " replaced by their entities; nothing else is changed.
void escapeXML(std::string& out, std::string_view s);

}  // namespace modelxml
