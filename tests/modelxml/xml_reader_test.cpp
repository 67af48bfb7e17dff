/*
 * Checks how XML text becomes a tree of nodes holding name, attributes, text and children, and
 * which documents are refused. parseXMLTree takes the document and an optional depth limit and
 * returns the root or an error with a plain message; readTree reports failure as a parse error
 * with a fixed prefix. Some tests send the tree on through SerializeTree, because dropping
 * prefixes must still leave names and attributes that can be written as valid XML.
 */
#include "internal/service/modelxml/xml_reader.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "internal/service/modelxml/errors.h"
#include "internal/service/modelxml/xml_writer.h"

namespace modelxml {
namespace {

using modelxml_test::kDecl;

// Comments outside the root leave no trace. Children keep their source order A, B, A and are not
// grouped by name. References in attribute values are decoded, so &#x4E2D; arrives as 中.
TEST(ParseXMLTree, BuildsTreeInDocumentOrder) {
  auto root = parseXMLTree(
      "<?xml version=\"1.0\"?>\n<!-- head -->\n<R a=\"1\" b=\"&lt;&amp;&#x4E2D;\">"
      "<A>x</A><B/><A><C>deep</C></A></R>\n<!-- tail -->");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->Name, "R");
  ASSERT_EQ(root->Attrs.size(), 2u);
  EXPECT_EQ(root->Attrs[0].Name, "a");
  EXPECT_EQ(root->Attrs[1].Value, "<&中");
  ASSERT_EQ(root->Children.size(), 3u);
  EXPECT_EQ(root->Children[0].Text, "x");
  EXPECT_EQ(root->Children[1].Name, "B");
  ASSERT_EQ(root->Children[2].Children.size(), 1u);
  EXPECT_EQ(root->Children[2].Children[0].Text, "deep");
}

// The pieces are joined in order: " x ", then "\n y", the CDATA content with its &amp; left
// undecoded, one space, then "z". The comment and the processing instruction add nothing, and "in"
// belongs to b alone.
TEST(ParseXMLTree, TextIsJoinedUntrimmedWithCDATAAndWhitespaceBetweenChildren) {
  auto root = parseXMLTree("<a> x <b>in</b>\n y<![CDATA[<raw>&amp;]]> <!-- c --><?pi d?>z</a>");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->Text, " x \n y<raw>&amp; z");
  EXPECT_EQ(root->Children[0].Text, "in");
}

TEST(ParseXMLTree, PrefixesAreDroppedFromElementAndAttributeNames) {
  auto root = parseXMLTree(
      "<p:R xmlns:p=\"urn:x\" p:id=\"1\" plain=\"2\"><q:C xmlns:q=\"urn:y\"/><:odd/></p:R>");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->Name, "R");
  ASSERT_EQ(root->Attrs.size(), 3u);
  EXPECT_EQ(root->Attrs[0].Name, "p");  // xmlns:p is an attribute like any other
  EXPECT_EQ(root->Attrs[1].Name, "id");
  EXPECT_EQ(root->Attrs[2].Name, "plain");
  EXPECT_EQ(root->Children[0].Name, "C");
  EXPECT_EQ(root->Children[1].Name, ":odd");  // no prefix to drop
}

// A name keeps its prefix when the rest is no name of its own, so that what the writer prints
// reads back as the same name.
TEST(ParseXMLTree, NamesThatAreNotPrefixedNamesAreKeptWhole) {
  struct Case {
    const char* doc;
    const char* wantElement;
    const char* wantAttribute;
  };
  // In a:1b and x:-y the part after the colon starts with a character that cannot begin a name, in
  // a:b:c it still contains a colon, and in a: it is empty, so these stay whole. The last case
  // shows that an underscore or a Chinese character can begin a name, so there the prefix goes.
  const Case cases[] = {
      {"<a:1b x:-y=\"v\"/>", "a:1b", "x:-y"},
      {"<a:b:c x:y:z=\"v\"/>", "a:b:c", "x:y:z"},
      {"<a: x:=\"v\"/>", "a:", "x:"},
      {"<_:中 p:_q=\"v\"/>", "中", "_q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto root = parseXMLTree(c.doc);
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ(root->Name, c.wantElement);
    ASSERT_EQ(root->Attrs.size(), 1u);
    EXPECT_EQ(root->Attrs[0].Name, c.wantAttribute);
    // Writing and reading again proves that the kept name is valid XML and is not shortened a
    // second time.
    auto again = parseXMLTree(SerializeTree(*root));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->Name, root->Name);
  }
}

// XML forbids two attributes of one name in a tag, so names that become equal must be merged or
// the written document could not be read. Here x is first set to 1, then 3, then 6 and stays in
// first place, and y goes from 2 to 4. The prefixes are not declared anywhere, and that is
// accepted.
TEST(ParseXMLTree, AttributesAlikeWithoutPrefixKeepTheLastValueAtTheFirstPlace) {
  auto root = parseXMLTree("<R x=\"1\" a:y=\"2\" p:x=\"3\" b:y=\"4\" z=\"5\" q:x=\"6\"/>");
  ASSERT_TRUE(root) << root.error().message();
  std::string attrs;
  for (const Attr& a : root->Attrs) attrs += a.Name + "=" + a.Value + " ";
  EXPECT_EQ(attrs, "x=6 y=4 z=5 ");
  EXPECT_EQ(SerializeTree(*root), kDecl + "<R x=\"6\" y=\"4\" z=\"5\" />\n");
}

// An XML parser normally supplies extra="d" from this declaration. The tree must hold just what
// the tag itself says, or rewriting a document would add attributes to it.
TEST(ParseXMLTree, AttributeDefaultsOfADTDAreNotAdded) {
  auto root = parseXMLTree("<!DOCTYPE R [<!ATTLIST R extra CDATA \"d\">]><R own=\"1\"/>");
  ASSERT_TRUE(root) << root.error().message();
  ASSERT_EQ(root->Attrs.size(), 1u);
  EXPECT_EQ(root->Attrs[0].Name, "own");
}

// The encoding name is matched without regard to case, and the byte-order mark does not become
// part of the text.
TEST(ParseXMLTree, AcceptsUtf8DeclarationsAndByteOrderMark) {
  for (const char* doc :
       {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>开</a>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>开</a>", "\xEF\xBB\xBF<a>开</a>"}) {
    SCOPED_TRACE(doc);
    auto root = parseXMLTree(doc);
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ(root->Text, "开");
  }
}

TEST(ParseXMLTree, RefusesMalformedAndHostileDocuments) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the UTF-16 case contains zero bytes. It is
    // built with an explicit length of 10, since the literal would otherwise end at its first
    // zero.
    std::string doc;
    std::string wantInMessage;
    // Defaults to the normal limit, so a case names a depth only when it wants a smaller one.
    std::size_t maxDepth = kMaxDepth;
  };
  // Entities are refused at their declaration, before any use. In the nested case &l3; would stand
  // for 8 x 8 x 8 = 512 copies of "ha", but the error already names l0, the first one declared. An
  // empty innermost element counts as a level too, so <x/> inside kMaxDepth elements is one too
  // deep.
  const Case cases[] = {
      {"mismatched tags", "<a><b></a></b>", "mismatched tag"},
      {"truncated", "<a><b>", "no element found"},
      {"unknown entity", "<a>&nbsp;</a>", "undefined entity"},
      {"invalid character reference", "<a>&#0;</a>", "reference to invalid character number"},
      {"text outside the root", "hello", "syntax error"},
      {"two roots", "<a/><b/>", "junk after document element"},
      {"GBK declared", "<?xml version=\"1.0\" encoding=\"GBK\"?><a>x</a>", "encoding \"GBK\""},
      {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "encoding \"ISO-8859-1\""},
      {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", "encoding \"UTF-16\""},
      {"UTF-16 byte-order mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), "UTF-16"},
      {"invalid UTF-8 in text", "<a>\xC3\x28</a>", "not well-formed"},
      {"overlong UTF-8", "<a>\xC0\xAF</a>", "not well-formed"},
      {"UTF-8 surrogate", "<a>\xED\xA0\x80</a>", "not well-formed"},
      {"invalid UTF-8 in attribute", "<a x=\"\xFF\"/>", "not well-formed"},
      {"declared entity", "<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>", "entity declaration \"e\""},
      {"billion laughs",
       "<!DOCTYPE a [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
       "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">"
       "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">]><a>&l3;</a>",
       "entity declaration \"l0\""},
      {"parameter entity", "<!DOCTYPE a [<!ENTITY % p \"x\">]><a/>", "entity declaration \"p\""},
      {"entity of an external DTD", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&ext;</a>",
       "undefined entity &ext;"},
      {"too deep", modelxml_test::nestedDocument(kMaxDepth + 1), "元素嵌套超过10000层"},
      {"too deep by an empty element", modelxml_test::nestedDocument(kMaxDepth, "<x/>"),
       "元素嵌套超过10000层"},
      {"deeper than asked", modelxml_test::nestedDocument(33), "元素嵌套超过32层", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = parseXMLTree(c.doc, c.maxDepth);
    ASSERT_FALSE(root);
    EXPECT_NE(root.error().message().find(c.wantInMessage), std::string::npos)
        << root.error().message();
    // These failures must tell where in the document they happened.
    EXPECT_NE(root.error().message().find("line "), std::string::npos) << root.error().message();
  }
}

// Without an element there is no position to report, so the message is exactly this text and has
// no line number, unlike the failures above.
TEST(ParseXMLTree, DocumentWithoutElementsHasNoRoot) {
  for (const char* doc : {"", "   \n", "<?xml version=\"1.0\"?>", "<!-- only a comment -->"}) {
    SCOPED_TRACE(doc);
    auto root = parseXMLTree(doc);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), "无根元素");
  }
}

// The counterpart of the too-deep cases: exactly kMaxDepth levels must pass, one more must not.
TEST(ParseXMLTree, AcceptsTheDeepestAllowedNesting) {
  auto root = parseXMLTree(modelxml_test::nestedDocument(kMaxDepth, "bottom"));
  ASSERT_TRUE(root) << root.error().message();
  // Walks down with a pointer into root instead of recursing. The count starts at 1 because the
  // root itself is the first level.
  const node* n = &*root;
  std::size_t depth = 1;
  while (!n->Children.empty()) {
    n = &n->Children[0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxDepth);
  EXPECT_EQ(n->Text, "bottom");
}

// 50u << 20 is 52,428,800 bytes. A parser may deliver long text in pieces, and all of them must
// end up in Text.
TEST(ParseXMLTree, KeepsAHugeTextNodeWhole) {
  std::string doc = "<a>";
  const std::size_t size = 50u << 20;
  doc.append(size, 'x');
  doc += "</a>";
  auto root = parseXMLTree(doc);
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->Text.size(), size);
}

// The message is built in layers: the error kind, the fixed XML解析失败 prefix, then the message of
// the parser, which begins with the position if it has one.
TEST(ReadTree, FailureBecomesParseErrorWithTheTokenizerPrefix) {
  auto bad = readTree("<a>");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(isParseError(bad.error()));
  EXPECT_EQ(bad.error().message().rfind("ParseError: XML解析失败: line 1", 0), 0u)
      << bad.error().message();

  auto empty = readTree("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "ParseError: XML解析失败: 无根元素");
}

}  // namespace
}  // namespace modelxml
