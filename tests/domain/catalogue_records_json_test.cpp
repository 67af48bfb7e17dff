/*
 * Pins the exact JSON text of loop groups and alias terms: which members vanish when empty, which
 * are written regardless, and in what order. Records go out through jsonText and come back through
 * decodeText into a fresh record, so writer and reader have to agree.
 */
#include <gtest/gtest.h>

#include "internal/domain/alias_term.h"
#include "internal/domain/loop_group.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

using domain_test::decodeText;
using domain_test::jsonText;

TEST(LoopGroupJson, OptionalTextsAreLeftOutWhenEmpty) {
  // Filled by position, so reordering the members of LoopGroup changes what this line means. The
  // two flags differ so that swapping them would show in the text.
  LoopGroup group{"group-1", "灯光", "", "", "", "DO", true, false, ""};
  EXPECT_EQ(jsonText(group),
            R"({"id":"group-1","name":"灯光","loopType":"DO","published":true,"enabled":false})");
  group.EnUS = "Lights";
  group.Anchor = "i18n_3";
  group.TermID = "t3";
  group.Status = "draft";
  EXPECT_EQ(jsonText(group),
            R"({"id":"group-1","name":"灯光","enUs":"Lights","anchor":"i18n_3","termId":"t3",)"
            R"("loopType":"DO","published":true,"enabled":false,"status":"draft"})");
  LoopGroup decoded;
  ASSERT_TRUE(decodeText(jsonText(group), decoded));
  EXPECT_EQ(decoded, group);
}

TEST(AliasTermJson, TypeRangeIsNullUntilSetAndAlwaysWritten) {
  AliasTerm term;
  term.ID = "alias-1";
  term.Name = "主灯";
  EXPECT_EQ(jsonText(term),
            R"({"id":"alias-1","name":"主灯","typeRange":null,"published":false,"enabled":false})");
  // An empty list is a value of its own: it is written as [], while the unset list above gives
  // null.
  term.TypeRange = std::vector<std::int64_t>{};
  EXPECT_EQ(jsonText(term),
            R"({"id":"alias-1","name":"主灯","typeRange":[],"published":false,"enabled":false})");
  term.TypeRange = std::vector<std::int64_t>{1, 2};
  term.EnUS = "Main light";
  term.IOType = "DO";
  term.GroupID = "group-1";
  term.Status = "draft";
  EXPECT_EQ(jsonText(term),
            R"({"id":"alias-1","name":"主灯","enUs":"Main light","typeRange":[1,2],"ioType":"DO",)"
            R"("groupId":"group-1","published":false,"enabled":false,"status":"draft"})");
  AliasTerm decoded;
  ASSERT_TRUE(decodeText(jsonText(term), decoded));
  EXPECT_EQ(decoded, term);
}

TEST(AliasTermJson, RefusesFractionalTypeCodes) {
  AliasTerm term;
  // The valid 1 does not rescue the list: 2.5 has no integer form, so the whole decode fails
  // instead of rounding or skipping it.
  EXPECT_FALSE(decodeText(R"({"typeRange":[1,2.5]})", term));
}

}  // namespace
}  // namespace domain
