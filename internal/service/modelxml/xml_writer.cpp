#include "internal/service/modelxml/xml_writer.h"

#include <vector>

#include "internal/service/modelxml/text.h"

namespace modelxml {

void escapeXML(std::string& out, std::string_view s) {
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

bool writeNode(std::string& out, const node& n, std::size_t depth, std::size_t limit) {
  // An element with children is visited twice: once to open it, once to close it.
  struct Visit {
    const node* element;
    std::size_t depth;
    bool closing;
  };
  std::vector<Visit> work{{&n, depth, false}};
  while (!work.empty()) {
    if (out.size() > limit) return false;
    const Visit v = work.back();
    work.pop_back();
    const node& e = *v.element;
    if (v.closing) {
      out.append(v.depth * 2, ' ');
      writeEndTag(out, e);
      continue;
    }
    writeStartTag(out, e, v.depth);
    if (!e.Children.empty()) {
      out.append(">\n");
      work.push_back({&e, v.depth, true});
      for (auto it = e.Children.rbegin(); it != e.Children.rend(); ++it) {
        work.push_back({&*it, v.depth + 1, false});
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
  return out.size() <= limit;
}

std::optional<std::string> SerializeTreeWithin(const node& root, std::size_t limit) {
  std::string out(kXMLDeclaration);
  out.append("\n");
  if (!writeNode(out, root, 0, limit)) return std::nullopt;
  return out;
}

std::string SerializeTree(const node& root) {
  return *SerializeTreeWithin(root, SIZE_MAX);
}

}  // namespace modelxml
