// The JSON of the described records (alias terms, loop groups, model groups): the answer text
// written straight from the record is the text of its value, which a strict parser reads back,
// and a body decoded straight from its text gives what decoding through the value gives.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/alias_term.h"
#include "internal/domain/loop_group.h"
#include "internal/domain/model_group.h"

namespace domain {
namespace {

namespace json = platform::json;

// Texts that take every path of the writer: empty, plain, escaped, HTML-sensitive, invalid
// UTF-8, U+2028, four-byte sequences, and longer than the short-string buffer.
const std::vector<std::string> kTexts = {
    "",
    "灯光",
    "a\"b\\c\n\t\x01\x7f",
    "<b>&amp;</b>",
    "bad \xff\xc3 utf8 \xed\xa0\x80",
    "line\xe2\x80\xa8sep \xf0\x9f\x92\xa1",
    std::string(70, 'x') + "中文" + std::string(3, '\x1f'),
};
const std::vector<std::int64_t> kNumbers = {0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                            std::numeric_limits<std::int64_t>::max()};

const std::string& text(std::size_t i) {
  return kTexts[i % kTexts.size()];
}

std::vector<AliasTerm> aliasTerms() {
  std::vector<AliasTerm> out;
  for (std::size_t i = 0; i < 3 * kTexts.size(); ++i) {
    AliasTerm t{text(i),     text(i + 1), text(i + 2), text(i + 3), text(i + 4), std::nullopt,
                text(i + 5), text(i + 6), i % 2 == 0,  i % 3 == 0,  text(i + 1)};
    if (i % 3 == 1) t.TypeRange = std::vector<std::int64_t>{};
    if (i % 3 == 2) t.TypeRange = kNumbers;
    out.push_back(t);
  }
  return out;
}
std::vector<LoopGroup> loopGroups() {
  std::vector<LoopGroup> out;
  for (std::size_t i = 0; i < 2 * kTexts.size(); ++i)
    out.push_back({text(i), text(i + 1), text(i + 2), text(i + 3), text(i + 4), text(i + 5),
                   i % 2 == 1, i % 3 == 1, text(i + 6)});
  return out;
}
std::vector<ModelGroup> modelGroups() {
  std::vector<ModelGroup> out;
  for (std::size_t i = 0; i < 2 * kTexts.size(); ++i)
    out.push_back({text(i), text(i + 1), text(i + 2), text(i + 3), kNumbers[i % kNumbers.size()]});
  return out;
}

template <class T>
void expectTextIsTheValuesText(const std::vector<T>& records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    std::string direct;
    ASSERT_TRUE(appendJson(direct, records[i]));
    auto viaValue = json::toText(toJson(records[i]));
    ASSERT_TRUE(viaValue.has_value());
    EXPECT_EQ(direct, *viaValue);
    boost::system::error_code ec;
    const auto parsed = boost::json::parse(direct, ec);
    ASSERT_FALSE(ec) << direct;
    // What the parser read decodes to the record, whose invalid UTF-8 was written as U+FFFD.
    T back;
    ASSERT_TRUE(decodeJson(parsed, back));
    std::string again;
    ASSERT_TRUE(appendJson(again, back));
    std::string replaced = direct;
    for (std::size_t at; (at = replaced.find("\\ufffd")) != std::string::npos;)
      replaced.replace(at, 6, "\uFFFD");
    EXPECT_EQ(again, replaced);
  }
}

TEST(DescribedRecordsJson, AnswerTextIsTheTextOfTheValue) {
  expectTextIsTheValuesText(aliasTerms());
  expectTextIsTheValuesText(loopGroups());
  expectTextIsTheValuesText(modelGroups());
}

std::string outcome(const platform::Status& st) {
  return st ? std::string("ok") : st.error().message();
}

// Decodes `body` through the value and straight from the text into records that start as
// `start`, and expects the same outcome; the text path may give up, never differ.
template <class T>
void expectSameAsValuePath(std::string_view body, const T& start) {
  SCOPED_TRACE(body);
  T byValue = start;
  const auto valueStatus = json::decodeText(body, byValue, false, {});
  T byBody = start;
  EXPECT_EQ(outcome(json::decodeBody(body, byBody)), outcome(valueStatus));
  if (valueStatus) {
    EXPECT_EQ(byBody, byValue);
  }
  T byText = start;
  if (json::decodeBodyText(body, byText, {})) {
    EXPECT_TRUE(valueStatus.has_value());
    EXPECT_EQ(byText, byValue);
  }
}

// Bodies that take every reading rule: keys in other letters (ſ for s, the Kelvin sign for k),
// an exact key beside a folded one, unknown and duplicate keys, null, wrong types, numbers in
// other forms, escapes, and text after the value.
const std::vector<std::string> kBodies = {
    R"({"id":"a","name":"n","enUs":"e","anchor":"x","termId":"t","published":true,"enabled":true,"status":"s"})",
    R"({"ID":"a","NAME":"n","ENUS":"e","\u017Ftatus":"ſ","published":false})",
    R"({"name":"first","Name":"folded","other":{"deep":[1,2,{"x":null}]}})",
    R"({"Name":"folded","name":"exact"})",
    R"({"name":"one","name":"two"})",
    R"({"name":null,"enUs":null,"typeRange":null,"sortOrder":null,"loopType":null})",
    R"({"typeRange":[1,2.0,-3e0,null,9223372036854775807]})",
    R"({"typeRange":[1.5]})",
    R"({"typeRange":"1,2"})",
    R"({"typeRange":[18446744073709551615]})",
    R"({"sortOrder":1e3,"description":"d\u0000\ud800x"})",
    R"({"sortOrder":2.5})",
    R"({"sortOrder":"3"})",
    R"({"\u212Aey":1,"loopType":"DI","published":"yes"})",
    R"({"enabled":1})",
    R"(null)",
    R"([])",
    R"("text")",
    R"({"name":"after"} trailing {"x")",
    R"({"name":"cut)",
    "{\"name\":\"bad \xff byte\",\"anchor\":\"\\u2028<&>\"}",
};

TEST(DescribedRecordsJson, BodiesDecodeFromTextAsThroughTheValue) {
  const AliasTerm term{"keep", "keep", "",   "",    "", std::vector<std::int64_t>{7},
                       "",     "",     true, false, ""};
  const LoopGroup group{"keep", "keep", "", "", "", "DO", true, true, "draft"};
  const ModelGroup model{"keep", "keep", "", "", 5};
  for (const auto& body : kBodies) {
    expectSameAsValuePath(body, term);
    expectSameAsValuePath(body, group);
    expectSameAsValuePath(body, model);
  }
}

}  // namespace
}  // namespace domain
