#pragma once

#include <cstdint>

// The JSON tree of a model: {rootName: elementValue}. An element with attributes or children
// is an object ("@name" per attribute, "#text" for its text, one key per child name, a list
// for repeated names); an element with only text is its converted text; an empty element is
// an empty object. An anchored text "[text,i18n_N]" is held as the pair ["text", "i18n_N"],
// and every list of strings is read as such a pair.
//
// All functions are pure and walk trees without recursion, at any depth.

#include <string>
#include <string_view>

#include "internal/platform/error.h"
#include "internal/platform/json.h"
#include "internal/service/modelxml/node.h"
#include "internal/service/modelxml/xml_writer.h"

namespace modelxml {

namespace bj = platform::json::bj;

// The element value of `n` (keys in the order: attributes, "#text", children by first
// appearance).
bj::value ToJSON(const node& n);

// `raw` trimmed; the pair [trimmed text part, anchor] when the whole trimmed value is an
// anchored text, else the trimmed string.
bj::value i18nValue(std::string_view raw);

// The XML document of a tree, through fillNode and SerializeTree. The first key of the tree is
// the root element. Fails with a SerializeError when the tree has no key (not an object, or
// empty) or when a key that becomes an element or attribute name is not an XML name, since
// the document would not be well-formed, and when the document would pass `limit` bytes.
platform::Result<std::string> Serialize(const bj::value& tree, std::size_t limit = SIZE_MAX);

// Serialize's document, with the same checks and failures, as pieces to write one after the
// other (its length counted on a walk that keeps nothing), so that it is never held whole.
struct PiecedDocument {
  std::size_t Length;
  DocumentPieces Pieces;  // from the document's start

  // The whole document.
  std::string text() const;
};
platform::Result<PiecedDocument> SerializeInPieces(const bj::value& tree,
                                                   std::size_t limit = SIZE_MAX);

// Fills `n`, whose Name is set, from an element value: a string becomes the text, a string
// list its text form, an object its attributes ("@" keys first), "#text" and children; other
// values leave the element empty. Keys are taken in the object's own order.
void fillNode(node& n, const bj::value& v);

// Text form of an attribute or text value: a string itself; a string list "[first,second]"
// (two or more), its only element (one) or "" (none); anything else "".
std::string toString(const bj::value& v);

// A new tree with every value normalised (an absent, null tree gives null): string lists stay
// string lists, objects and other lists are rebuilt with their values normalised, scalars are
// kept.
bj::value NormalizeI18nTree(const bj::value& tree);
bj::value normalizeValue(const bj::value& v);

// True for an array whose elements are all strings (also for an empty one).
bool isStringList(const bj::array& a);

}  // namespace modelxml
