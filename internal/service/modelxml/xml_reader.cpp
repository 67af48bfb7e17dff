#include "internal/service/modelxml/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/service/modelxml/errors.h"
#include "internal/service/modelxml/xml_names.h"

namespace modelxml {

namespace {

bool equalsUtf8Name(std::string_view enc) {
  constexpr std::string_view kName = "utf-8";
  if (enc.size() != kName.size()) return false;
  for (std::size_t i = 0; i < enc.size(); ++i) {
    char c = enc[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

// Keeps one attribute per local name, at the place of the first, with the value of the last:
// the element then reads like a map of attributes and is written without a repeated name.
void mergeSameNames(std::vector<Attr>& attrs) {
  std::unordered_map<std::string_view, std::size_t> first;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    auto [it, added] = first.emplace(attrs[i].Name, kept);
    if (!added) {
      attrs[it->second].Value = std::move(attrs[i].Value);
      continue;
    }
    if (kept != i) {
      // The map's key views the name; it moves with the attribute, so re-point it.
      attrs[kept] = std::move(attrs[i]);
      first.erase(it);
      first.emplace(attrs[kept].Name, kept);
    }
    ++kept;
  }
  attrs.resize(kept);
}

class TreeBuilder {
 public:
  TreeBuilder(XML_Parser parser, std::size_t maxDepth) : parser_(parser), maxDepth_(maxDepth) {
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &TreeBuilder::onStart, &TreeBuilder::onEnd);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::onText);
    XML_SetXmlDeclHandler(parser, &TreeBuilder::onDecl);
    XML_SetEntityDeclHandler(parser, &TreeBuilder::onEntityDecl);
    XML_SetSkippedEntityHandler(parser, &TreeBuilder::onSkippedEntity);
  }

  platform::Result<node> run(std::string_view doc) {
    if (doc.starts_with("\xFE\xFF") || doc.starts_with("\xFF\xFE")) {
      return platform::fail(
          "line 1, column 0: UTF-16 byte-order mark: only UTF-8 documents are accepted");
    }
    // Expat takes an int length: feed a very large document in pieces.
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    do {
      const std::size_t n = std::min(doc.size(), kChunk);
      const bool last = n == doc.size();
      if (XML_Parse(parser_, doc.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
        // Expat's "no element found" also covers an empty or comment-only document.
        if (building_.empty() && stopMessage_.empty() &&
            XML_GetErrorCode(parser_) == XML_ERROR_NO_ELEMENTS) {
          return platform::fail("无根元素");
        }
        return platform::fail(errorText());
      }
      doc.remove_prefix(n);
    } while (!doc.empty());
    return std::move(building_.front());
  }

 private:
  static TreeBuilder& self(void* user) { return *static_cast<TreeBuilder*>(user); }

  // Elements under construction live in `building_`: every open element, each followed by its
  // closed children. An end tag moves those children into the element in one exact-size
  // allocation, instead of growing its list child by child.
  static void onStart(void* user, const XML_Char* name, const XML_Char** attrs) {
    TreeBuilder& b = self(user);
    if (b.stopped()) return;
    if (b.open_.size() >= b.maxDepth_) {
      b.stop("元素嵌套超过" + std::to_string(b.maxDepth_) + "层");
      return;
    }
    b.open_.push_back(b.building_.size());
    node& n = b.building_.emplace_back(std::string(localName(name)));
    // Only attributes written in the tag; defaults from a DTD are not the document's.
    const int specified = XML_GetSpecifiedAttributeCount(b.parser_);
    n.Attrs.reserve(static_cast<std::size_t>(specified / 2));
    bool prefixed = false;
    for (int i = 0; i + 1 < specified; i += 2) {
      const std::string_view raw = attrs[i];
      const std::string_view local = localName(raw);
      prefixed = prefixed || local.size() != raw.size();
      n.Attrs.push_back(Attr{std::string(local), attrs[i + 1]});
    }
    // The tokenizer guarantees distinct names, but dropping prefixes can make two alike.
    if (prefixed) mergeSameNames(n.Attrs);
  }

  static void onEnd(void* user, const XML_Char*) {
    TreeBuilder& b = self(user);
    // Expat may still report the end of an empty element whose start stopped the parse.
    if (b.stopped()) return;
    const std::size_t at = b.open_.back();
    b.open_.pop_back();
    const std::size_t first = at + 1;
    if (first < b.building_.size()) {
      std::vector<node>& children = b.building_[at].Children;
      children.reserve(b.building_.size() - first);
      for (std::size_t i = first; i < b.building_.size(); ++i) {
        children.push_back(std::move(b.building_[i]));
      }
      b.building_.resize(first);
    }
  }

  static void onText(void* user, const XML_Char* s, int len) {
    TreeBuilder& b = self(user);
    if (b.stopped() || b.open_.empty()) return;
    b.building_[b.open_.back()].Text.append(s, static_cast<std::size_t>(len));
  }

  static void onDecl(void* user, const XML_Char*, const XML_Char* encoding, int) {
    if (encoding != nullptr && !equalsUtf8Name(encoding)) {
      self(user).stop(std::string("encoding \"") + encoding +
                      "\" declared: only UTF-8 documents are accepted");
    }
  }

  // Entity declarations are refused outright: no entity besides the predefined five exists,
  // and nothing can expand into a large or deep document.
  static void onEntityDecl(void* user, const XML_Char* name, int, const XML_Char*, int,
                           const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    self(user).stop(std::string("entity declaration \"") + name + "\" is not supported");
  }

  // A reference Expat would otherwise drop silently (document with an external DTD).
  static void onSkippedEntity(void* user, const XML_Char* name, int) {
    self(user).stop(std::string("undefined entity &") + name + ";");
  }

  bool stopped() const { return !stopMessage_.empty(); }

  void stop(std::string message) {
    if (stopMessage_.empty()) stopMessage_ = std::move(message);
    XML_StopParser(parser_, XML_FALSE);
  }

  std::string errorText() const {
    std::string text = "line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
                       std::to_string(XML_GetCurrentColumnNumber(parser_)) + ": ";
    if (!stopMessage_.empty()) return text + stopMessage_;
    return text + XML_ErrorString(XML_GetErrorCode(parser_));
  }

  XML_Parser parser_;
  const std::size_t maxDepth_;
  std::vector<node> building_;
  std::vector<std::size_t> open_;  // positions in building_ of the open elements
  std::string stopMessage_;
};

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

platform::Result<node> parseXMLTree(std::string_view doc, std::size_t maxDepth) {
  // The protocol encoding makes Expat read the bytes as UTF-8 whatever the declaration says;
  // the declaration itself is checked by the builder.
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return platform::fail("cannot create XML parser");
  TreeBuilder builder(parser.get(), std::min(maxDepth, kMaxDepth));
  return builder.run(doc);
}

platform::Result<node> readTree(std::string_view doc, std::size_t maxDepth) {
  auto root = parseXMLTree(doc, maxDepth);
  if (!root) {
    return platform::fail(parseError("", std::string(kXMLReasonPrefix) + root.error().message()));
  }
  return root;
}

}  // namespace modelxml
