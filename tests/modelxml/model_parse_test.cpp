/*
 * Checks how a model document is classified, described and refused by Parse, and that the one-pass
 * entry point agrees with the separate steps. The table tests feed literal XML through Parse and
 * compare the model type, the metadata as JSON, or the error message. ParseWithTextFields is then
 * held against Parse and ExtractTextFromXML run on the same string, and textValue is tried on bare
 * JSON values. The tests share nothing but the constant kHost, so they can run in any order.
 */
#include "internal/service/modelxml/model_parse.h"

#include <gtest/gtest.h>

#include "helpers.h"
#include "internal/service/modelxml/errors.h"

namespace modelxml {
namespace {

using modelxml_test::json;

// Three tests depend on this document. Its name is in anchored form, so the metadata must hold
// 开关面板 without the brackets or i18n_3, and its DEV_BRAND is what puts the optional brand key
// there. Changing a field here means changing the expectations that go with it.
const char* kHost =
    "<DeviceModeInfo><Description><DEV_NAME>[开关面板,i18n_3]</DEV_NAME>"
    "<DEV_BRAND>宝</DEV_BRAND><DEV_INTERFACE>RS485</DEV_INTERFACE>"
    "<DEV_BASIC_CLASS_FILENAME>base.xml</DEV_BASIC_CLASS_FILENAME></Description>"
    "<DeviceObjectNodes/></DeviceModeInfo>";

// The cases pin a priority. A DEV_BASIC_CLASS_FILENAME or DEV_CONDICTION_FILENAME reference makes
// a device a host even when DEV_INTERFACE is present too; DEV_INTERFACE without them, even as an
// empty element, makes it a peripheral. The other two types follow from the root name.
TEST(Parse, DetectsValidatesAndDescribesEachModelType) {
  struct Case {
    const char* name;
    std::string xml;
    const char* wantType;
    // Parsed to JSON before the comparison, so neither spacing nor key order in this literal
    // matters. Missing name, protocol and interface still appear as empty strings, while brand is
    // left out when the document has none.
    const char* wantMeta;
  };
  // Names come from a single place. One CondictionGroup with Desc [时间,i18n_5] gives 时间, but two
  // groups, 甲 and 乙, give an empty name. A base class takes the Desc of its first DeviceClass, so
  // when that one lacks it the name stays empty and 空调 from the second is not used.
  const Case cases[] = {
      {"host with base-class reference", kHost, "host",
       R"({"modelType":"host","name":"开关面板","protocol":"","interface":"RS485","brand":"宝"})"},
      {"host wins over peripheral",
       "<DeviceModeInfo><Description><DEV_INTERFACE>CAN</DEV_INTERFACE>"
       "<DEV_CONDICTION_FILENAME>c.xml</DEV_CONDICTION_FILENAME></Description>"
       "<DeviceObjectNodes/></DeviceModeInfo>",
       "host", R"({"modelType":"host","name":"","protocol":"","interface":"CAN"})"},
      {"peripheral with an empty interface element",
       "<DeviceModeInfo><Description><DEV_INTERFACE/><DEV_NAME>面板</DEV_NAME></Description>"
       "<DeviceObjectNodes/></DeviceModeInfo>",
       "peripheral", R"({"modelType":"peripheral","name":"面板","protocol":"","interface":""})"},
      {"condition with only ExecludeMode", "<ConfigConcitons><ExecludeMode/></ConfigConcitons>",
       "condition", R"({"modelType":"condition","name":"","protocol":"","interface":""})"},
      {"condition named by its single group",
       "<ConfigConcitons><CondictionGroup Desc=\"[时间,i18n_5]\"/></ConfigConcitons>", "condition",
       R"({"modelType":"condition","name":"时间","protocol":"","interface":""})"},
      {"condition with several groups has no name",
       "<ConfigConcitons><CondictionGroup Desc=\"甲\"/><CondictionGroup Desc=\"乙\"/>"
       "</ConfigConcitons>",
       "condition", R"({"modelType":"condition","name":"","protocol":"","interface":""})"},
      {"base class with two classes",
       "<DeviceObjects><DeviceClass Desc=\"灯光\"/><DeviceClass Desc=\"空调\"/></DeviceObjects>",
       "base_class", R"({"modelType":"base_class","name":"灯光","protocol":"","interface":""})"},
      {"base class whose first class lacks Desc",
       "<DeviceObjects><DeviceClass/><DeviceClass Desc=\"空调\"/></DeviceObjects>", "base_class",
       R"({"modelType":"base_class","name":"","protocol":"","interface":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Parse(c.xml);
    // Must stop the test on failure, since the lines below read through r, which holds no value
    // after an error.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->ModelType, c.wantType);
    EXPECT_EQ(bj::value(r->Meta), json(c.wantMeta));
  }
}

// An element without content, here DeviceObjectNodes, must appear in the tree as an empty object
// and not as a string or null.
TEST(Parse, TreeHasTheRootNameAsItsOnlyKey) {
  auto r = Parse(kHost);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->Tree.get_object().size(), 1u);
  EXPECT_EQ(r->Tree.at("DeviceModeInfo").at("DeviceObjectNodes"), bj::object());
  // The keys are listed by iteration because comparing two JSON objects ignores their order. This
  // is the check that fails if the metadata is built in another order.
  std::vector<std::string> metaKeys;
  for (const auto& kv : r->Meta) metaKeys.emplace_back(kv.key());
  EXPECT_EQ(metaKeys,
            (std::vector<std::string>{"modelType", "name", "protocol", "interface", "brand"}));
}

// Failures about the root itself start with "ParseError: ", while those found under a recognised
// root name it, as in "ParseError at DeviceObjects: ". The full text is compared, so changing a
// message means changing it here.
TEST(Parse, RejectsFilesWithTheirPathAndReason) {
  struct Case {
    const char* name;
    std::string xml;
    // Null where the end of the message is the XML parser's own wording; then just the fixed
    // prefix is checked.
    const char* wantMessage;
  };
  // In the case with two Description elements the first does hold DEV_INTERFACE, yet the expected
  // result is the missing-reference error: a repeated Description is not searched. An element such
  // as <DEV_INTERFACE/> is reference enough, so those cases get as far as the DeviceObjectNodes
  // check.
  const Case cases[] = {
      {"not XML", "<a>", nullptr},
      {"no root", "<!-- nothing -->", "ParseError: XML解析失败: 无根元素"},
      {"root with only text", "<DeviceObjects>word</DeviceObjects>",
       "ParseError: 根元素必须为对象"},
      {"unknown root", "<Other><x/></Other>", "ParseError: 无法识别模型类型，根元素非法"},
      {"empty unknown root", "<Other/>", "ParseError: 无法识别模型类型，根元素非法"},
      {"device without Description", "<DeviceModeInfo><DeviceObjectNodes/></DeviceModeInfo>",
       "ParseError at DeviceModeInfo: "
       "无法识别模型类型，缺少DEV_BASIC_CLASS_FILENAME/DEV_CONDICTION_FILENAME/"
       "DEV_INTERFACE引用字段"},
      {"device whose Description has no reference",
       "<DeviceModeInfo><Description><DEV_NAME>x</DEV_NAME></Description></DeviceModeInfo>",
       "ParseError at DeviceModeInfo: "
       "无法识别模型类型，缺少DEV_BASIC_CLASS_FILENAME/DEV_CONDICTION_FILENAME/"
       "DEV_INTERFACE引用字段"},
      {"device with two Description elements",
       "<DeviceModeInfo><Description><DEV_INTERFACE/></Description><Description/>"
       "</DeviceModeInfo>",
       "ParseError at DeviceModeInfo: "
       "无法识别模型类型，缺少DEV_BASIC_CLASS_FILENAME/DEV_CONDICTION_FILENAME/"
       "DEV_INTERFACE引用字段"},
      {"host without DeviceObjectNodes",
       "<DeviceModeInfo><Description><DEV_BASIC_CLASS_FILENAME/></Description></DeviceModeInfo>",
       "ParseError at DeviceModeInfo: 模型缺少DeviceObjectNodes节点"},
      {"peripheral without DeviceObjectNodes",
       "<DeviceModeInfo><Description><DEV_INTERFACE/></Description></DeviceModeInfo>",
       "ParseError at DeviceModeInfo: 模型缺少DeviceObjectNodes节点"},
      {"empty condition", "<ConfigConcitons/>",
       "ParseError at ConfigConcitons: 条件模型缺少CondictionGroup和ExecludeMode"},
      {"condition without either key", "<ConfigConcitons><Other/></ConfigConcitons>",
       "ParseError at ConfigConcitons: 条件模型缺少CondictionGroup和ExecludeMode"},
      {"base class with one class", "<DeviceObjects><DeviceClass Desc=\"灯\"/></DeviceObjects>",
       "ParseError at DeviceObjects: 基类模型缺少DeviceClass定义"},
      {"empty base class", "<DeviceObjects/>",
       "ParseError at DeviceObjects: 基类模型缺少DeviceClass定义"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Parse(c.xml);
    ASSERT_FALSE(r);
    EXPECT_TRUE(isParseError(r.error()));
    if (c.wantMessage != nullptr) {
      EXPECT_EQ(r.error().message(), c.wantMessage);
    } else {
      // Searching backwards from position 0 can match nowhere but at the start, which makes this a
      // starts-with test.
      EXPECT_EQ(r.error().message().rfind("ParseError: XML解析失败: ", 0), 0u)
          << r.error().message();
    }
  }
}

// One read gives what Parse and ExtractTextFromXML give in turn, errors included.
TEST(ParseWithTextFields, AgreesWithParseThenExtract) {
  // The first and third documents parse and the others fail. The single DeviceClass and <X> are
  // well-formed and contain Chinese, so extraction alone would succeed on them; the combined call
  // must still report the error from Parse.
  const std::string docs[] = {
      kHost, "<DeviceObjects><DeviceClass Desc=\"灯\"/></DeviceObjects>",
      "<DeviceObjects><DeviceClass Desc=\"灯\"/><DeviceClass/></DeviceObjects>", "<a>",
      "<X>字</X>"};
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    auto both = ParseWithTextFields(doc);
    auto parsed = Parse(doc);
    ASSERT_EQ(both.has_value(), parsed.has_value());
    if (!parsed) {
      EXPECT_EQ(both.error().message(), parsed.error().message());
      EXPECT_TRUE(isParseError(both.error()));
      // Both results hold errors here, so there is no value for the checks below to read.
      continue;
    }
    EXPECT_EQ(both->Parsed.ModelType, parsed->ModelType);
    EXPECT_EQ(both->Parsed.Tree, parsed->Tree);
    EXPECT_EQ(both->Parsed.Meta, parsed->Meta);
    auto fields = ExtractTextFromXML(doc);
    ASSERT_TRUE(fields);
    // Equal sizes are required first, as the loop indexes both lists with the same i.
    ASSERT_EQ(both->TextFields.size(), fields->size());
    for (std::size_t i = 0; i < fields->size(); ++i) {
      EXPECT_EQ(both->TextFields[i].Path, (*fields)[i].Path);
      EXPECT_EQ(both->TextFields[i].Value, (*fields)[i].Value);
    }
  }
}

// A string gives itself and an array gives its first element if that is a string. So
// ["开关","i18n_1"] gives 开关, but [{"b":1},"a"] gives an empty string because later elements are not
// tried. Objects, numbers and a null pointer give an empty string too.
TEST(TextValue, TakesTheTextOfAValue) {
  struct Case {
    const char* value;
    const char* want;
  };
  const Case cases[] = {
      {R"("s")", "s"},
      {R"(["开关","i18n_1"])", "开关"},
      {R"(["a",{"b":1}])", "a"},
      {R"([{"b":1},"a"])", ""},
      {R"([])", ""},
      {R"({"a":"b"})", ""},
      {R"(7)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const bj::value v = json(c.value);
    EXPECT_EQ(textValue(&v), c.want);
  }
  EXPECT_EQ(textValue(nullptr), "");
}

}  // namespace
}  // namespace modelxml
