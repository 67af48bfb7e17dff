/*
 * Checks two parts of listing models: ModelMatcher, which decides whether a model passes a filter,
 * and pageWindow, which turns a page number and size into a range of indexes. Both are driven by
 * tables of cases, each traced so that a failure names its row.
 */
#include "internal/domain/model_filter.h"

#include <gtest/gtest.h>

namespace {

// Leaving out remark gives a model whose remarks are unset, not an empty list.
domain::DeviceModel model(std::string type, std::string status, std::vector<std::string> names,
                          std::optional<std::vector<std::string>> remark = std::nullopt) {
  domain::DeviceModel m;
  m.ModelType = std::move(type);
  m.Status = std::move(status);
  m.ModelName = std::move(names);
  m.Remark = std::move(remark);
  return m;
}

domain::ModelFilter filter(std::string type, std::string status, std::string keyword) {
  domain::ModelFilter f;
  f.Type = std::move(type);
  f.Status = std::move(status);
  f.Keyword = std::move(keyword);
  return f;
}

TEST(ModelMatcher, TypeStatusAndKeyword) {
  // The keyword is sought in names and then remarks, joined by single blanks: "RCU Host 主机 i18n_1
  // Floor Ⅱ i18n_2". So "i18n_1 floor" matches across the two lists, and the same words with two
  // blanks do not.
  const auto host = model("host", "active", {"RCU Host 主机", "i18n_1"}, {{"Floor Ⅱ", "i18n_2"}});
  const auto panel = model("peripheral", "draft", {"Ärger Panel"});
  struct Case {
    const char* name;
    domain::ModelFilter filter;
    // A reference, so host and panel must outlive the table.
    const domain::DeviceModel& m;
    bool want;
  } cases[] = {
      {"no filter", filter("", "", ""), host, true},
      {"type equal", filter("host", "", ""), host, true},
      {"type differs", filter("peripheral", "", ""), host, false},
      {"type is exact, not folded", filter("HOST", "", ""), host, false},
      {"status equal", filter("", "active", ""), host, true},
      {"status differs", filter("", "active", ""), panel, false},
      {"keyword ignores case", filter("", "", "rcu host"), host, true},
      {"keyword trimmed", filter("", "", "  主机\t"), host, true},
      {"ideographic space trimmed", filter("", "", "\u3000主机\u3000"), host, true},
      {"keyword in the anchor", filter("", "", "I18N_2"), host, true},
      {"across names and remarks", filter("", "", "i18n_1 floor"), host, true},
      {"names joined by single blanks", filter("", "", "主机 i18n_1"), host, true},
      {"not across with two blanks", filter("", "", "i18n_1  floor"), host, false},
      {"non-ASCII letters fold", filter("", "", "ärger"), panel, true},
      {"missing text", filter("", "", "curtain"), host, false},
      {"blank keyword matches all", filter("", "", "   "), panel, true},
      {"keyword and type both apply", filter("peripheral", "", "host"), host, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(domain::ModelMatcher(c.filter)(c.m), c.want);
  }
}

TEST(ModelMatcher, ModelWithoutNamesOrRemarks) {
  // With neither list set there is no text to search: an empty keyword still matches, any other
  // finds nothing.
  domain::DeviceModel bare;
  EXPECT_TRUE(domain::ModelMatcher(filter("", "", ""))(bare));
  EXPECT_FALSE(domain::ModelMatcher(filter("", "", "x"))(bare));
}

TEST(PageWindow, ClampsAndDefaults) {
  // With these as page or size, a plain (page - 1) * size would overflow.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::size_t total;
    std::int64_t page, size;
    // The range is half-open and cut to the total: of 45 items, page 3 of size 20 gives 40 to 45,
    // and page 4 would start at 60, so it becomes the empty 45 to 45. A page below 1 counts as 1
    // and a size below 1 as 20, so page 2 with size -1 gives 20 to 40.
    std::size_t begin, end;
  } cases[] = {
      {45, 1, 20, 0, 20},      {45, 3, 20, 40, 45},   {45, 4, 20, 45, 45},
      {45, 0, 20, 0, 20},      {45, -5, 20, 0, 20},   {45, 1, 0, 0, 20},
      {45, 2, -1, 20, 40},     {0, 1, 20, 0, 0},      {45, 1, 100, 0, 45},
      {45, kMax, 20, 45, 45},  {45, 2, kMax, 45, 45}, {45, kMax, kMax, 45, 45},
      {45, kMin, kMin, 0, 20}, {45, 1, kMax, 0, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " page " << c.page << " size " << c.size);
    auto w = domain::pageWindow(c.total, c.page, c.size);
    EXPECT_EQ(w.begin, c.begin);
    EXPECT_EQ(w.end, c.end);
  }
}

}  // namespace
