/*
 * Checks the conversions between XML element trees, JSON values and XML text. XML goes through
 * parseXMLTree and ToJSON, and JSON goes through Serialize, whose output is compared character by
 * character after the declaration. Expected JSON is parsed by the json helper, so spacing in it
 * does not matter. The round trip joins both directions and therefore depends on the rules that
 * the tables before it set out.
 */
#include "internal/service/modelxml/json_tree.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "internal/service/modelxml/errors.h"
#include "internal/service/modelxml/xml_reader.h"
#include "internal/service/modelxml/xml_writer.h"

namespace modelxml {
namespace {

using modelxml_test::json;
using modelxml_test::kDecl;

// Returns the value of the root element without its name. Malformed XML fails the test and gives
// null, so the caller's comparison still runs.
bj::value toJSON(std::string_view xml) {
  auto root = parseXMLTree(xml);
  EXPECT_TRUE(root) << root.error().message();
  return root ? ToJSON(*root) : bj::value();
}

TEST(I18nValue, RecognisesAnchoredText) {
  struct Case {
    const char* raw;
    const char* want;  // JSON
  };
  // The last comma divides text and anchor, so "[x,i18n_1,i18n_2]" gives "x,i18n_1" and "i18n_2".
  // The text must not be empty, digits must follow the lower-case "i18n_", and nothing but
  // whitespace may follow the bracket. Whatever breaks a rule stays one trimmed string.
  const Case cases[] = {
      {"[开关,i18n_12]", R"(["开关","i18n_12"])"},
      {"  [开关,i18n_12] \n", R"(["开关","i18n_12"])"},
      {"[ 开 关 ,i18n_3]", R"(["开 关","i18n_3"])"},
      {"[a,b,i18n_7]", R"(["a,b","i18n_7"])"},
      {"[多行\n文本,i18n_1]", R"(["多行\n文本","i18n_1"])"},
      {"[x,i18n_1,i18n_2]", R"(["x,i18n_1","i18n_2"])"},
      {"[,i18n_3]", R"("[,i18n_3]")"},
      {"[x,i18n_a]", R"("[x,i18n_a]")"},
      {"[x,i18n_]", R"("[x,i18n_]")"},
      {"[x,i18n_1] tail", R"("[x,i18n_1] tail")"},
      {"[x,I18N_1]", R"("[x,I18N_1]")"},
      {"[x;i18n_1]", R"("[x;i18n_1]")"},
      {"  plain  ", R"("plain")"},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(i18nValue(c.raw), json(c.want));
  }
}

TEST(I18nValue, LongTextIsMatchedWithoutDeepStack) {
  // About a million commas, each a possible divider, while just the last is followed by an anchor.
  // A matcher that recursed for each of them would exhaust the stack.
  std::string text = "[" + std::string(1 << 20, ',') + "x,i18n_99]";
  auto v = i18nValue(text);
  ASSERT_TRUE(v.is_array());
  EXPECT_EQ(v.get_array()[1], "i18n_99");
}

TEST(ToJSON, BuildsElementValues) {
  struct Case {
    const char* name;
    const char* xml;
    const char* want;
  };
  // An element with nothing but text becomes a plain string, and one with nothing at all becomes
  // {}. With attributes or children the text moves to "#text", where its pieces are joined. A name
  // that occurs again turns its value into a list.
  const Case cases[] = {
      {"attribute and text", "<a k=\" v \"> t </a>", R"({"@k":"v","#text":"t"})"},
      {"text only", "<a> t </a>", R"("t")"},
      {"anchored text only", "<a>[开关,i18n_12]</a>", R"(["开关","i18n_12"])"},
      {"empty element", "<a>  </a>", R"({})"},
      {"single child", "<a><b>x</b></a>", R"({"b":"x"})"},
      {"repeated children become a list", "<a><b>x</b><c/><b><d>y</d></b></a>",
       R"({"b":["x",{"d":"y"}],"c":{}})"},
      {"whitespace between children is not text", "<a>\n  <b>x</b>\n</a>", R"({"b":"x"})"},
      {"mixed content keeps the text", "<a>t1<b/>t2</a>", R"({"#text":"t1t2","b":{}})"},
      {"anchored attribute", "<a n=\"[名,i18n_2]\"/>", R"({"@n":["名","i18n_2"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toJSON(c.xml), json(c.want));
  }
}

TEST(ToJSON, MatchesTheDocumentedDeviceExample) {
  auto v = toJSON(
      "<DeviceModeInfo><Description><DEV_NAME>[开关面板,i18n_3]</DEV_NAME>"
      "<DEV_INTERFACE>RS485</DEV_INTERFACE></Description><DeviceObjectNodes>"
      "<DeviceClass class=\"A\"/><DeviceClass class=\"B\"/></DeviceObjectNodes></DeviceModeInfo>");
  EXPECT_EQ(v, json(R"({"Description":{"DEV_NAME":["开关面板","i18n_3"],"DEV_INTERFACE":"RS485"},
      "DeviceObjectNodes":{"DeviceClass":[{"@class":"A"},{"@class":"B"}]}})"));
}

TEST(ToJSON, KeysFollowAttributesTextThenFirstAppearance) {
  auto v = toJSON("<a z=\"1\" y=\"2\">t<c/><b/><c/></a>");
  // Equality of Boost.JSON objects ignores the order of keys, so the keys are collected and
  // compared as a list. The second "c" joins the first, which keeps "c" before "b".
  std::vector<std::string> keys;
  for (const auto& kv : v.get_object()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"@z", "@y", "#text", "c", "b"}));
}

TEST(ToJSON, ChildNamedLikeATextKeyTakesItsSlot) {
  // Built by hand, since "#text" is not a valid element name in XML. The first such child replaces
  // the element's own text, and the second turns the slot into a list.
  node a("a");
  a.Text = "own text";
  a.Children.emplace_back("#text").Text = "child";
  a.Children.emplace_back("#text").Text = "second";
  EXPECT_EQ(ToJSON(a), json(R"({"#text":["child","second"]})"));
}

TEST(ToString, FormsOfAValue) {
  struct Case {
    const char* value;
    const char* want;
  };
  // A list made up of strings gives its first two as a pair and drops the rest, and a single
  // string stands alone. One entry of another type makes the whole list empty text, as do numbers,
  // booleans, null and objects.
  const Case cases[] = {
      {R"("s")", "s"},
      {R"(["t","i18n_1"])", "[t,i18n_1]"},
      {R"(["t","i18n_1","dropped"])", "[t,i18n_1]"},
      {R"(["only"])", "only"},
      {R"([])", ""},
      {R"(["t",1])", ""},
      {R"(12)", ""},
      {R"(true)", ""},
      {R"(null)", ""},
      {R"({"a":"b"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(toString(json(c.value)), c.want);
  }
}

TEST(Serialize, WritesTreesFromTheAPI) {
  struct Case {
    const char* name;
    const char* tree;
    std::string want;  // after the declaration
  };
  // A list of strings is written as one element, so ["x","y","z"] gives "[x,y]" and loses "z". As
  // soon as a list holds something else, every entry gets an element of its own. Text beside child
  // elements is dropped, and values that are neither text, list nor object leave an empty element
  // or attribute.
  const Case cases[] = {
      {"attribute and text", R"({"a":{"@k":"v","#text":"t"}})", "<a k=\"v\">t</a>\n"},
      {"anchored pair as element", R"({"a":{"n":["开关","i18n_12"]}})",
       "<a>\n  <n>[开关,i18n_12]</n>\n</a>\n"},
      {"two plain siblings join as a pair", R"({"a":{"b":["x","y","z"]}})",
       "<a>\n  <b>[x,y]</b>\n</a>\n"},
      {"one-string list", R"({"a":{"b":["x"]}})", "<a>\n  <b>x</b>\n</a>\n"},
      {"list of objects", R"({"a":{"b":[{"@i":"1"},{"@i":"2"}]}})",
       "<a>\n  <b i=\"1\" />\n  <b i=\"2\" />\n</a>\n"},
      {"mixed list", R"({"a":{"b":["x",{"c":"y"},["p","i18n_1"]]}})",
       "<a>\n  <b>x</b>\n  <b>\n    <c>y</c>\n  </b>\n  <b>[p,i18n_1]</b>\n</a>\n"},
      {"empty list writes nothing", R"({"a":{"b":[],"c":"x"}})", "<a>\n  <c>x</c>\n</a>\n"},
      {"numbers and booleans are empty", R"({"a":{"@n":5,"#text":true,"b":1,"c":null}})",
       "<a n=\"\">\n  <b />\n  <c />\n</a>\n"},
      {"text beside children is not written", R"({"a":{"#text":"t","b":"x"}})",
       "<a>\n  <b>x</b>\n</a>\n"},
      {"root value a string", R"({"a":"only text"})", "<a>only text</a>\n"},
      {"root value an empty object", R"({"a":{}})", "<a />\n"},
      {"attributes first whatever the key order", R"({"a":{"b":"x","@k":"v"}})",
       "<a k=\"v\">\n  <b>x</b>\n</a>\n"},
      {"escaping", R"({"a":{"@q":"\"<&>'","#text":"<tag>"}})",
       "<a q=\"&quot;&lt;&amp;&gt;'\">&lt;tag&gt;</a>\n"},
      {"several keys: the first is the root", R"({"a":"x","b":"y"})", "<a>x</a>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto xml = Serialize(json(c.tree));
    ASSERT_TRUE(xml) << xml.error().message();
    EXPECT_EQ(*xml, kDecl + c.want);
  }
}

TEST(Serialize, RefusesTreesThatCannotBeWrittenAsXML) {
  struct Case {
    const char* tree;
    const char* want;
  };
  // The path in the message leads from the root to the refused key, and the key is shown as it was
  // sent. An empty element name therefore ends the path with a slash, and a lone "@" is an
  // attribute without a name.
  const Case cases[] = {
      {R"({})", "SerializeError: 模型内容没有根元素"},
      {R"(null)", "SerializeError: 模型内容没有根元素"},
      {R"(["a"])", "SerializeError: 模型内容没有根元素"},
      {R"({"a b":{}})", "SerializeError at /a b: 元素名不是合法的XML名称"},
      {R"({"a":{"b":{"x><y":"1"}}})", "SerializeError at /a/b/x><y: 元素名不是合法的XML名称"},
      {R"({"a":{"":"1"}})", "SerializeError at /a/: 元素名不是合法的XML名称"},
      {R"({"a":{"1b":"1"}})", "SerializeError at /a/1b: 元素名不是合法的XML名称"},
      {R"({"a":{"@":"v"}})", "SerializeError at /a/@: 属性名不是合法的XML名称"},
      {R"({"a":{"@x=\"1\" y":"v"}})", "SerializeError at /a/@x=\"1\" y: 属性名不是合法的XML名称"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    auto xml = Serialize(json(c.tree));
    ASSERT_FALSE(xml);
    EXPECT_EQ(xml.error().message(), c.want);
    EXPECT_TRUE(isSerializeError(xml.error()));
    EXPECT_FALSE(isParseError(xml.error()));
    // Wrapping hides the kind of the error, so callers have to test for it before they wrap.
    EXPECT_FALSE(isSerializeError(xml.error().wrap("modelimport")));
  }
}

TEST(Serialize, AcceptsNonAsciiAndPunctuatedNames) {
  auto xml = Serialize(json(R"({"设备":{"@名-称.1":"v","p:q_r":"x"}})"));
  ASSERT_TRUE(xml) << xml.error().message();
  EXPECT_EQ(*xml, kDecl + "<设备 名-称.1=\"v\">\n  <p:q_r>x</p:q_r>\n</设备>\n");
}

// Parse, to JSON, back to XML and parse again: the same tree.
TEST(RoundTrip, TreeSurvivesJSONAndXML) {
  // These documents avoid two forms that do not survive the trip: text beside child elements,
  // which is not written, and repeated elements holding just plain text, which would be joined
  // into one pair.
  const char* docs[] = {
      "<DeviceModeInfo><Description><DEV_NAME>[开关面板,i18n_3]</DEV_NAME>"
      "<DEV_INTERFACE>RS485</DEV_INTERFACE></Description><DeviceObjectNodes>"
      "<DeviceClass class=\"A\" Desc=\"灯\"><Attribute Name=\"[亮度,i18n_9]\">50</Attribute>"
      "</DeviceClass><DeviceClass class=\"B\"/></DeviceObjectNodes></DeviceModeInfo>",
      "<a k=\"&amp;&quot;\">text &lt; here</a>",
      "<a><b><c><d>deep</d></c></b><e/></a>",
      "<a x=\"1\"><b>[t,i18n_1]</b><b>[u,i18n_2]</b><b><c/></b></a>",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    auto first = parseXMLTree(doc);
    ASSERT_TRUE(first) << first.error().message();
    bj::object tree;
    // ToJSON leaves out the root's name, so the value is put under it here. Serialize takes the
    // first key as the root element.
    tree.emplace(first->Name, ToJSON(*first));
    auto xml = Serialize(tree);
    ASSERT_TRUE(xml) << xml.error().message();
    auto second = parseXMLTree(*xml);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(ToJSON(*second), tree.at(first->Name));
    // The comparison above ignores the order of keys, while this one compares the written text and
    // so notices children or attributes that changed places.
    EXPECT_EQ(SerializeTree(*second), SerializeTree(*first));
  }
}

TEST(NormalizeI18nTree, CopiesTheTreeWithStringListsKept) {
  EXPECT_TRUE(NormalizeI18nTree(bj::value()).is_null());
  auto tree = json(
      R"({"a":{"n":["开关","i18n_1"],"l":[["x","i18n_2"],{"k":"v"},[],3],"e":[],"s":"t","b":true}})");
  // The tree mixes pairs, objects, an empty list and a number in one list, and all of them must
  // come back unchanged.
  EXPECT_EQ(NormalizeI18nTree(tree), tree);
  EXPECT_EQ(normalizeValue(json(R"([["p","q"],[1]])")), json(R"([["p","q"],[1]])"));
}

}  // namespace
}  // namespace modelxml
