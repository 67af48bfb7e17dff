/*
 * Turns an element tree into indented XML text with an explicit stack of visits instead of
 * recursion, so nesting depth uses no call stack and the walk can pause between visits.
 * Whole-document writing, piecewise writing and length counting all run through that one walk,
 * which keeps their output the same.
 */
#include "internal/service/modelxml/xml_writer.h"

#include <vector>

#include "internal/service/modelxml/text.h"

namespace modelxml {

void escapeXML(std::string& out, std::string_view s) {
  // `done` marks the end of the input already written, so unchanged runs are copied in one go:
  // "a<b" appends "a", then "&lt;", and the last append adds "b".
  std::size_t done = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::string_view entity;
    switch (s[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    out.append(s.substr(done, i - done)).append(entity);
    done = i + 1;
  }
  out.append(s.substr(done));
}

namespace {

// Leaves the tag open, so that the caller can end it with ">" or " />".
void writeStartTag(std::string& out, const node& n, std::size_t depth) {
  out.append(depth * 2, ' ').append("<").append(n.Name);
  for (const Attr& a : n.Attrs) {
    out.append(" ").append(a.Name).append("=\"");
    escapeXML(out, a.Value);
    out.append("\"");
  }
}

void writeEndTag(std::string& out, const node& n) {
  out.append("</").append(n.Name).append(">\n");
}

}  // namespace

void NodeWriter::write(std::string& out, std::size_t until) {
  while (!work_.empty() && out.size() <= until) {
    // Copied, because the pushes below may reallocate the stack.
    const Visit v = work_.back();
    work_.pop_back();
    const node& e = *v.element;
    if (v.closing) {
      out.append(v.depth * 2, ' ');
      writeEndTag(out, e);
      continue;
    }
    writeStartTag(out, e, v.depth);
    if (!e.Children.empty()) {
      out.append(">\n");
      // The closing visit goes beneath the children, and these are pushed in reverse, so the first
      // child is popped first and the end tag comes last.
      work_.push_back({&e, v.depth, true});
      for (auto it = e.Children.rbegin(); it != e.Children.rend(); ++it) {
        work_.push_back({&*it, v.depth + 1, false});
      }
      continue;
    }
    const std::string_view text = trimSpace(e.Text);
    if (text.empty()) {
      out.append(" />\n");
      continue;
    }
    out.append(">");
    escapeXML(out, text);
    writeEndTag(out, e);
  }
}

bool writeNode(std::string& out, const node& n, std::size_t depth, std::size_t limit) {
  NodeWriter walk(n, depth);
  walk.write(out, limit);
  // Both tests are needed: the last element may finish the walk and still pass the limit.
  return walk.done() && out.size() <= limit;
}

// The walk keeps raw pointers into the tree, so `root_` must share its ownership and be
// initialised first. The pointer must not be null.
DocumentPieces::DocumentPieces(std::shared_ptr<const node> root)
    : root_(std::move(root)), walk_(*root_, 0) {}

void DocumentPieces::fill(std::string& out, std::size_t atLeast) {
  if (!declared_) {
    out.append(kXMLDeclaration).append("\n");
    declared_ = true;
  }
  // The walk continues while the size is at most its bound, so 100 wanted bytes need a bound of
  // 99. The test also keeps a zero `atLeast` from wrapping.
  if (out.size() < atLeast) walk_.write(out, atLeast - 1);
}

std::optional<std::size_t> documentLength(std::shared_ptr<const node> root, std::size_t limit) {
  constexpr std::size_t kPiece = 64 * 1024;
  DocumentPieces pieces(std::move(root));
  std::string piece;
  std::size_t length = 0;
  while (!pieces.ended()) {
    piece.clear();
    pieces.fill(piece, kPiece);
    length += piece.size();
    if (length > limit) return std::nullopt;
  }
  return length;
}

std::optional<std::string> SerializeTreeWithin(const node& root, std::size_t limit) {
  std::string out(kXMLDeclaration);
  out.append("\n");
  // The limit includes the declaration line, already in `out`.
  if (!writeNode(out, root, 0, limit)) return std::nullopt;
  return out;
}

std::string SerializeTree(const node& root) {
  return *SerializeTreeWithin(root, SIZE_MAX);
}

}  // namespace modelxml
