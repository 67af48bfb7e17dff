/*
 * Checks the JSON form of terms and of the two records used for term synchronisation. Optional
 * texts are left out when empty, flags and counters are written even when false or zero, and a
 * filled term must survive writing and reading unchanged.
 */
#include <gtest/gtest.h>

#include "internal/domain/term.h"
#include "tests/domain/json_text.h"

namespace domain {
namespace {

using domain_test::decodeText;
using domain_test::jsonText;

TEST(TermJson, OptionalTextsAreLeftOutWhenEmptyAndReadBackWhole) {
  Term t;
  t.TermID = "t1";
  t.Anchor = "i18n_101";
  t.Domain = "model";
  t.ZhCN = "开关";
  EXPECT_EQ(jsonText(t),
            R"({"termId":"t1","anchor":"i18n_101","domain":"model","zhCn":"开关","reviewed":false,)"
            R"("createdAt":"","updatedAt":""})");
  t.EnUS = "Switch";
  t.Source = "manual";
  t.Reviewed = true;
  t.ContentHash = "abc";
  t.TranslateStatus = "pending";
  t.CreatedAt = "2024-03-18T09:00:00+08:00";
  t.UpdatedAt = "2024-03-18T09:00:01.5+08:00";
  EXPECT_EQ(
      jsonText(t),
      R"({"termId":"t1","anchor":"i18n_101","domain":"model","zhCn":"开关","enUs":"Switch",)"
      R"("source":"manual","reviewed":true,"contentHash":"abc","translateStatus":"pending",)"
      R"("createdAt":"2024-03-18T09:00:00+08:00","updatedAt":"2024-03-18T09:00:01.5+08:00"})");
  // Comparing whole records instead of texts also catches a field that the writer and the reader
  // both forget.
  Term back;
  ASSERT_TRUE(decodeText(jsonText(t), back));
  EXPECT_EQ(back, t);
}

// Unknown keys are skipped, but an empty body is an error and does not yield an empty term.
TEST(TermJson, KeysMatchIgnoringCaseAndWrongTypesFail) {
  Term t;
  ASSERT_TRUE(decodeText(R"({"TERMID":"t2","zhcn":"调光","ENUS":"Dimmer","unknown":1})", t));
  EXPECT_EQ(t.TermID, "t2");
  EXPECT_EQ(t.ZhCN, "调光");
  EXPECT_EQ(t.EnUS, "Dimmer");
  for (const char* body : {R"({"reviewed":"yes"})", R"({"zhCn":5})", R"([])", ""}) {
    SCOPED_TRACE(body);
    Term bad;
    EXPECT_FALSE(decodeText(body, bad));
  }
}

// The sync result drops its empty items and total, whereas the state writes zero tombstones and an
// empty updatedAt.
TEST(SyncJson, SyncResultLeavesOutItemsAndTotalWhenEmpty) {
  TermSyncResult r;
  r.Unchanged = true;
  r.Version = 4;
  EXPECT_EQ(jsonText(r), R"({"unchanged":true,"version":4})");
  SyncState s;
  s.Domain = "model";
  s.Version = 4;
  EXPECT_EQ(jsonText(s), R"({"domain":"model","version":4,"tombstones":0,"updatedAt":""})");
}

}  // namespace
}  // namespace domain
