/*
 * Checks that Chinese or already anchored text is found in a document together with a path to it,
 * and that anchors can be written back at such paths. Extraction returns a list of path, value,
 * existing anchor and category; ApplyAnchorsToXML takes pairs of path and anchor and returns the
 * whole rewritten document or an error. The round-trip test joins the two by using extracted paths
 * unchanged as mapping paths, so both sides must build paths alike. Smaller tests pin the category
 * rules, the index suffix and the JSON keys.
 */
#include "internal/service/modelxml/text_fields.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "internal/service/modelxml/errors.h"

namespace modelxml {
namespace {

using modelxml_test::kDecl;

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. After a failure the caller gets an empty list, so a test must check the size before it
// indexes the result.
std::vector<TextField> extract(std::string_view xml) {
  auto fields = ExtractTextFromXML(xml);
  EXPECT_TRUE(fields) << fields.error().message();
  return fields ? *fields : std::vector<TextField>{};
}

// The size check keeps the loop within both lists. A failed ASSERT leaves this helper but not the
// test that called it.
void expectFields(const std::vector<TextField>& got, const std::vector<TextField>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].Path);
    EXPECT_EQ(got[i].Path, want[i].Path);
    EXPECT_EQ(got[i].Value, want[i].Value);
    EXPECT_EQ(got[i].ExistingAnchor, want[i].ExistingAnchor);
    EXPECT_EQ(got[i].Category, want[i].Category);
  }
}

// The order for one element is its attributes, its own text, then its children, so /R comes before
// /R/Description/DEV_NAME although 中文在根 stands last in the source. Values are trimmed. "Switch"
// has no Chinese but is reported because it carries an anchor, while "42" and "only English" are
// left out.
TEST(ExtractTextFromXML, FindsChineseAndAnchoredValuesInDocumentOrder) {
  auto fields = extract(
      "<R name=\" 开关 \" id=\"42\"><Description><DEV_NAME>[开关,i18n_7]</DEV_NAME></Description>"
      "<Attribute Name=\"[Switch,i18n_9]\">LED灯</Attribute><Event>only English</Event>"
      "<Method><Param>参数</Param></Method>  中文在根  </R>");
  expectFields(fields, {
                           {"/R/@name", "开关", "", "node"},
                           {"/R", "中文在根", "", "node"},
                           {"/R/Description/DEV_NAME", "开关", "i18n_7", "description"},
                           {"/R/Attribute/@Name", "Switch", "i18n_9", "attribute"},
                           {"/R/Attribute", "LED灯", "", "attribute"},
                           {"/R/Method/Param", "参数", "", "method"},
                       });
}

// The index is the zero-based position among all children, not a count of equal names: the second
// A is the fourth child and becomes A[3]. C occurs once and gets no index.
TEST(ExtractTextFromXML, IndexesRepeatedSiblingsByPositionAmongAllChildren) {
  auto fields = extract("<R><A>甲</A><B>乙</B><B>丙</B><A>丁</A><C>戊</C></R>");
  std::vector<std::string> paths;
  for (const TextField& f : fields) paths.push_back(f.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/R/A[0]", "/R/B[1]", "/R/B[2]", "/R/A[3]", "/R/C"}));
}

// White space around the brackets is removed before the anchor is recognised, but the part inside
// them is kept as it stands, spaces included.
TEST(ExtractTextFromXML, KeepsTheTextPartOfAnAnchorUntrimmed) {
  auto fields = extract("<R>  [ 开 关 ,i18n_1]  </R>");
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].Value, " 开 关 ");
  EXPECT_EQ(fields[0].ExistingAnchor, "i18n_1");
}

// An empty list is a success, not an error. [,i18n_3] has no text before the comma, so it does not
// count as anchored, and it holds no Chinese either.
TEST(ExtractTextFromXML, DocumentWithoutChineseGivesAnEmptyList) {
  auto fields = ExtractTextFromXML("<R a=\"x\"><B>123</B><C>[,i18n_3]</C></R>");
  ASSERT_TRUE(fields);
  EXPECT_TRUE(fields->empty());
}

TEST(ExtractTextFromXML, UnreadableDocumentIsAParseError) {
  auto fields = ExtractTextFromXML("<R>");
  ASSERT_FALSE(fields);
  EXPECT_TRUE(isParseError(fields.error()));
  EXPECT_EQ(fields.error().message().rfind("ParseError: XML解析失败: ", 0), 0u);
}

// Order matters because one path can fit several rules: /R/Attributes/Event/@Name is attribute,
// not event, and /R/Node/Configuration is node, not configuration. Matching ignores case and also
// finds a word inside a name, as in /R/xCONDICTIONx. A path that fits no rule, such as /R/Other,
// falls back to node.
TEST(CategoryOf, FirstMatchingRuleWins) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"/DeviceModeInfo/Description/DEV_NAME", "description"},
      {"/X/DESCRIPTION", "description"},
      {"/XDescription", "node"},  // needs the slash
      {"/ConfigConcitons/CondictionGroup/@Desc", "conduction"},
      {"/C/Conction[2]", "conduction"},
      {"/R/Attributes/Event/@Name", "attribute"},
      {"/R/Events/E", "event"},
      {"/R/Methods/M", "method"},
      {"/R/X/@ParamName", "method"},
      {"/R/DeviceObjectNodes/N", "node"},
      {"/R/Configuration/Item", "configuration"},
      {"/R/Other", "node"},
      {"/R/Node/Configuration", "node"},
      {"/R/Configuration", "configuration"},
      {"/R/X/@description", "node"},  // "/@" is not "/description"
      {"description/x", "node"},
      {"/a/b/Description", "description"},
      {"/R/xCONDICTIONx", "conduction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(categoryOf(c.path), c.want);
  }
}

// The flag says whether the name is repeated among its siblings. When it is false the position is
// ignored, so the 3 does not appear in /R/A.
TEST(IndexedPath, AddsThePositionOnlyForRepeatedNames) {
  EXPECT_EQ(indexedPath("/R", "A", false, 3), "/R/A");
  EXPECT_EQ(indexedPath("/R", "B", true, 2), "/R/B[2]");
}

// The result is always the whole document in the writer's layout, even when no mapping changes
// anything.
TEST(ApplyAnchorsToXML, WritesAnchorsAndNormalisesTheDocument) {
  struct Case {
    const char* name;
    const char* xml;
    std::vector<AnchorMapping> mappings;
    std::string want;  // after the declaration
  };
  // Mappings are looked up by path, so B[2] may come before A[0]. Of two mappings for /R the later
  // one counts and the text is wrapped once, giving [灯,i18n_2]. A value already anchored with
  // i18n_7 keeps it without an error. Markup characters are decoded on reading and escaped again
  // on writing, so the anchor wraps the real text.
  const Case cases[] = {
      {"attribute",
       "<R name=\"开关\"/>",
       {{"/R/@name", "i18n_7"}},
       "<R name=\"[开关,i18n_7]\" />\n"},
      {"element text is trimmed into the anchor",
       "<R><A>  灯 </A></R>",
       {{"/R/A", "i18n_1"}},
       "<R>\n  <A>[灯,i18n_1]</A>\n</R>\n"},
      {"existing anchor is kept",
       "<R>[开关,i18n_7]</R>",
       {{"/R", "i18n_8"}},
       "<R>[开关,i18n_7]</R>\n"},
      {"later mapping of one path wins",
       "<R>灯</R>",
       {{"/R", "i18n_1"}, {"/R", "i18n_2"}},
       "<R>[灯,i18n_2]</R>\n"},
      {"empty anchor is skipped even for an unknown path",
       "<R>灯</R>",
       {{"/nowhere", ""}, {"/R", ""}},
       "<R>灯</R>\n"},
      {"no mappings rewrites the document",
       "<!-- c --><R>\n<A>x</A></R>",
       {},
       "<R>\n  <A>x</A>\n</R>\n"},
      {"repeated siblings",
       "<R><A>甲</A><B>乙</B><B>丙</B><A>丁</A></R>",
       {{"/R/B[2]", "i18n_3"}, {"/R/A[0]", "i18n_1"}},
       "<R>\n  <A>[甲,i18n_1]</A>\n  <B>乙</B>\n  <B>[丙,i18n_3]</B>\n  <A>丁</A>\n</R>\n"},
      {"mixed Chinese and Latin", "<R>LED灯</R>", {{"/R", "i18n_4"}}, "<R>[LED灯,i18n_4]</R>\n"},
      {"anchor written as given",
       "<R>灯</R>",
       {{"/R", "not-an-anchor"}},
       "<R>[灯,not-an-anchor]</R>\n"},
      {"value with markup characters",
       "<R a=\"&lt;灯&gt;\"/>",
       {{"/R/@a", "i18n_1"}},
       "<R a=\"[&lt;灯&gt;,i18n_1]\" />\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto xml = ApplyAnchorsToXML(c.xml, c.mappings);
    ASSERT_TRUE(xml) << xml.error().message();
    EXPECT_EQ(*xml, kDecl + c.want);
  }
}

// There are two grounds for refusal: nothing is found at the path, or the text found has no
// Chinese. An element with blank text counts as not found, but an empty attribute does exist and
// so gets the second message. Where A is repeated the valid paths are /R/A[0] and /R/A[1], hence
// plain /R/A is refused. One bad mapping fails the whole call, even after a good one.
TEST(ApplyAnchorsToXML, RefusesMappingsThatCannotApply) {
  struct Case {
    const char* name;
    const char* xml;
    std::vector<AnchorMapping> mappings;
    // Null for the unreadable document, where just the prefix before the parser's own wording is
    // checked.
    const char* want;
  };
  const Case cases[] = {
      {"unknown path",
       "<R>灯</R>",
       {{"/R/X", "i18n_1"}},
       "ParseError at /R/X: 路径对应的节点不存在"},
      {"element without text",
       "<R><A/><B>灯</B></R>",
       {{"/R/A", "i18n_1"}},
       "ParseError at /R/A: 路径对应的节点不存在"},
      {"whitespace-only text",
       "<R><A>  </A></R>",
       {{"/R/A", "i18n_1"}},
       "ParseError at /R/A: 路径对应的节点不存在"},
      {"unindexed path of a repeated name",
       "<R><A>甲</A><A>乙</A></R>",
       {{"/R/A", "i18n_1"}},
       "ParseError at /R/A: 路径对应的节点不存在"},
      {"digits only",
       "<R>123</R>",
       {{"/R", "i18n_1"}},
       "ParseError at /R: 文本不含中文，无法应用anchor"},
      {"empty attribute",
       "<R a=\"\"/>",
       {{"/R/@a", "i18n_1"}},
       "ParseError at /R/@a: 文本不含中文，无法应用anchor"},
      {"a failure after a success returns nothing",
       "<R a=\"灯\">abc</R>",
       {{"/R/@a", "i18n_1"}, {"/R", "i18n_2"}},
       "ParseError at /R: 文本不含中文，无法应用anchor"},
      {"unreadable document", "<R>", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto xml = ApplyAnchorsToXML(c.xml, c.mappings);
    ASSERT_FALSE(xml);
    EXPECT_TRUE(isParseError(xml.error()));
    if (c.want != nullptr) {
      EXPECT_EQ(xml.error().message(), c.want);
    } else {
      EXPECT_EQ(xml.error().message().rfind("ParseError: XML解析失败: ", 0), 0u);
    }
  }
}

// The document gives four fields, /R/@n, /R/A[0], /R/A[1] and /R/Description/D, which get i18n_1
// to i18n_4. Anchoring adds no elements, so the indexes still hold after the rewrite and field i
// is the same field in both lists.
TEST(ApplyAnchorsToXML, ExtractedPathsApplyAndTheResultExtractsAsAnchored) {
  const char* doc = "<R n=\"名\"><A>甲</A><A>乙</A><Description><D>说明</D></Description></R>";
  auto fields = extract(doc);
  std::vector<AnchorMapping> mappings;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    mappings.push_back({fields[i].Path, "i18n_" + std::to_string(i + 1)});
  }
  auto anchored = ApplyAnchorsToXML(doc, mappings);
  ASSERT_TRUE(anchored) << anchored.error().message();
  auto again = extract(*anchored);
  ASSERT_EQ(again.size(), fields.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].Path, fields[i].Path);
    // The second extraction splits [名,i18n_1] again, so the value equals the original text and the
    // anchor moves to ExistingAnchor.
    EXPECT_EQ(again[i].Value, fields[i].Value);
    EXPECT_EQ(again[i].ExistingAnchor, mappings[i].Anchor);
  }
}

// Comparing the written string also pins the key order, and shows that an empty existingAnchor is
// written rather than left out.
TEST(TextFieldJSON, WritesEveryKey) {
  std::string out;
  ASSERT_TRUE(platform::json::write(out, toJson(TextField{"/R", "灯", "", "node"})));
  EXPECT_EQ(out, R"({"path":"/R","value":"灯","existingAnchor":"","category":"node"})");
  // Emptied so that the second comparison holds whether write appends or replaces.
  out.clear();
  ASSERT_TRUE(platform::json::write(out, toJson(AnchorMapping{"/R/@a", "i18n_1"})));
  EXPECT_EQ(out, R"({"path":"/R/@a","anchor":"i18n_1"})");
}

}  // namespace
}  // namespace modelxml
