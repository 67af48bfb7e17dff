/*
 * Checks the layout in which a tree is written: a declaration line, two spaces of indentation per
 * level, trimmed text and self-closing empty elements. Trees are built by hand or read with
 * parseXMLTree before SerializeTree writes them, and writeNode and escapeXML are also called
 * directly.
 */
#include "internal/service/modelxml/xml_writer.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "internal/service/modelxml/xml_reader.h"

namespace modelxml {
namespace {

using modelxml_test::kDecl;

TEST(SerializeTree, WritesTheNormalisedLayout) {
  node a("a");
  a.Attrs.push_back({"x", "1"});
  // The text is set at once through the reference that emplace_back returns. Keeping that
  // reference would be wrong, as the next emplace_back may move the children.
  a.Children.emplace_back("b").Text = "t";
  a.Children.emplace_back("c");
  EXPECT_EQ(SerializeTree(a), kDecl + "<a x=\"1\">\n  <b>t</b>\n  <c />\n</a>\n");
  EXPECT_EQ(kDecl.size(), 39u);  // the declaration and its line feed
}

// Documents read and written again: what the writer keeps, drops and normalises.
TEST(SerializeTree, RewritesParsedDocuments) {
  struct Case {
    const char* name;
    const char* input;
    std::string want;  // after the declaration line
  };
  // Text is written only for an element without children, so "lost" and "lost too" disappear
  // beside <b>. The double quote is escaped in text as well as in attributes, while the apostrophe
  // is left alone in both.
  const Case cases[] = {
      {"whitespace-only element is self-closing", "<a> \n\t </a>", "<a />\n"},
      {"text is trimmed", "<a>  padded text \n</a>", "<a>padded text</a>\n"},
      {"mixed content loses the parent's text", "<a>lost<b>kept</b>lost too</a>",
       "<a>\n  <b>kept</b>\n</a>\n"},
      {"comments, declaration and DOCTYPE are dropped",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><!DOCTYPE a>"
       "<!--c--><a><!--d--><?pi x?></a>",
       "<a />\n"},
      {"prefixed names keep their local part", "<p:a xmlns:p=\"u\"><p:b p:k=\"v\"/></p:a>",
       "<a p=\"u\">\n  <b k=\"v\" />\n</a>\n"},
      {"four characters are escaped", "<a v=\"&amp;&lt;&gt;&quot;'\">&amp;&lt;&gt;\"'</a>",
       "<a v=\"&amp;&lt;&gt;&quot;'\">&amp;&lt;&gt;&quot;'</a>\n"},
      {"control characters are written unchanged", "<a>x&#9;y&#xD;z</a>", "<a>x\ty\rz</a>\n"},
      {"empty attribute value", "<a v=\"\"/>", "<a v=\"\" />\n"},
      {"attribute and child order are kept", "<a z=\"1\" y=\"2\"><q/><p/><q/></a>",
       "<a z=\"1\" y=\"2\">\n  <q />\n  <p />\n  <q />\n</a>\n"},
      {"deeper indentation", "<a><b><c>x</c></b></a>", "<a>\n  <b>\n    <c>x</c>\n  </b>\n</a>\n"},
      {"CDATA becomes escaped text", "<a><![CDATA[1 < 2]]></a>", "<a>1 &lt; 2</a>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = parseXMLTree(c.input);
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ(SerializeTree(*root), kDecl + c.want);
  }
}

// Depth 2 means four spaces for b and six for its child. The output is added after "prefix"
// without clearing the string or writing a declaration.
TEST(WriteNode, IndentsFromTheGivenDepth) {
  node b("b");
  b.Children.emplace_back("c").Text = " v ";
  std::string out = "prefix\n";
  writeNode(out, b, 2);
  EXPECT_EQ(out, "prefix\n    <b>\n      <c>v</c>\n    </b>\n");
}

// The apostrophe and the control character \x01 must come through unchanged.
TEST(EscapeXML, ReplacesExactlyFourCharacters) {
  std::string out;
  escapeXML(out, "a&b<c>d\"e'f\x01");
  EXPECT_EQ(out, "a&amp;b&lt;c&gt;d&quot;e'f\x01");
}

}  // namespace
}  // namespace modelxml
