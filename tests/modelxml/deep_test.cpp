// Trees at the deepest nesting the reader accepts go through every walk of the package.

#include <gtest/gtest.h>

#include "helpers.h"
#include "internal/service/modelxml/errors.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/modelxml/model_parse.h"
#include "internal/service/modelxml/text_fields.h"
#include "internal/service/modelxml/xml_reader.h"
#include "internal/service/modelxml/xml_writer.h"

namespace modelxml {
namespace {

// Far below what one stack frame per level would need at kMaxDepth levels.
constexpr std::size_t kSmallStack = 256 * 1024;

const std::string& deepDocument() {
  static const std::string doc = modelxml_test::nestedDocument(kMaxDepth, "深");
  return doc;
}

std::string deepestPath() {
  std::string path;
  for (std::size_t i = 0; i < kMaxDepth; ++i) path += "/e";
  return path;
}

// Levels of {"e": {"e": ... "深"}} (Boost.JSON's own comparison is far too slow this deep).
std::size_t chainDepth(const bj::value& tree) {
  const bj::value* v = &tree.at("e");
  std::size_t depth = 1;
  while (v->is_object()) {
    v = &v->get_object().at("e");
    ++depth;
  }
  EXPECT_EQ(*v, "深");
  return depth;
}

TEST(DeepTree, ReadWriteExtractAndApplyDoNotRecurse) {
  modelxml_test::runOnSmallStack(kSmallStack, [] {
    auto root = parseXMLTree(deepDocument());
    ASSERT_TRUE(root) << root.error().message();
    const std::string xml = SerializeTree(*root);
    // The innermost line follows the declaration and one "<e>" line per outer level, each
    // indented by two spaces per level.
    const std::size_t outer = kMaxDepth - 1;
    const std::size_t innermost = modelxml_test::kDecl.size() + outer * (outer - 1) + 4 * outer;
    EXPECT_EQ(xml.substr(innermost, 2 * outer + 11), std::string(2 * outer, ' ') + "<e>深</e>\n");

    auto fields = ExtractTextFromXML(deepDocument());
    ASSERT_TRUE(fields) << fields.error().message();
    ASSERT_EQ(fields->size(), 1u);
    EXPECT_EQ((*fields)[0].Path, deepestPath());

    auto anchored = ApplyAnchorsToXML(deepDocument(), {{deepestPath(), "i18n_1"}});
    ASSERT_TRUE(anchored) << anchored.error().message();
    EXPECT_NE(anchored->find("<e>[深,i18n_1]</e>"), std::string::npos);
  });
}

TEST(DeepTree, JSONConversionsDoNotRecurse) {
  auto root = parseXMLTree(deepDocument());
  ASSERT_TRUE(root) << root.error().message();
  bj::value tree;
  // The walks of the package run on a small stack; the values they build are destroyed by
  // Boost.JSON afterwards, on the test's own stack.
  modelxml_test::runOnSmallStack(kSmallStack,
                                 [&] { tree.emplace_object().emplace("e", ToJSON(*root)); });
  EXPECT_EQ(chainDepth(tree), kMaxDepth);

  bj::value normalized;
  std::string xml;
  modelxml_test::runOnSmallStack(kSmallStack, [&] {
    normalized = NormalizeI18nTree(tree);
    auto written = Serialize(tree);
    ASSERT_TRUE(written) << written.error().message();
    xml = std::move(*written);
  });
  EXPECT_EQ(chainDepth(normalized), kMaxDepth);
  EXPECT_EQ(xml, SerializeTree(*root));
}

TEST(DeepTree, WritersStopAtTheirLimit) {
  // The deep document writes about 100 MB: its indent grows by two spaces a level.
  constexpr std::size_t kLimit = 1 << 20;
  auto anchored = ApplyAnchorsToXML(deepDocument(), {{deepestPath(), "i18n_1"}}, kLimit);
  ASSERT_FALSE(anchored);
  EXPECT_EQ(anchored.error().message(), std::string("ParseError: ") + kTooLargeReason);

  auto root = parseXMLTree(deepDocument());
  ASSERT_TRUE(root);
  EXPECT_FALSE(SerializeTreeWithin(*root, kLimit));
  auto whole = SerializeTreeWithin(*root, SIZE_MAX);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(SerializeTreeWithin(*root, whole->size()));
  EXPECT_FALSE(SerializeTreeWithin(*root, whole->size() - 1));

  bj::value tree;
  tree.emplace_object().emplace("e", ToJSON(*root));
  auto written = Serialize(tree, kLimit);
  ASSERT_FALSE(written);
  EXPECT_TRUE(isSerializeError(written.error()));
  EXPECT_EQ(written.error().message(), std::string("SerializeError: ") + kTooLargeReason);
}

TEST(DeepTree, ParseDetectsTypeOfADeepModel) {
  std::string doc = "<DeviceObjects><DeviceClass Desc=\"甲\"/><DeviceClass>" +
                    modelxml_test::nestedDocument(kMaxDepth - 2) + "</DeviceClass></DeviceObjects>";
  auto r = Parse(doc);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->ModelType, "base_class");
}

}  // namespace
}  // namespace modelxml
