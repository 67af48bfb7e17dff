// Execution-mode codes from a condition model: label splitting, index prefixes, the content
// shapes, and which model of the catalogue is asked.

#include "internal/service/exec_mode_codes.h"

#include <gtest/gtest.h>

#include "internal/platform/json.h"

namespace {

namespace bj = platform::json::bj;
using domain::ExecModeTable;

// The text has to be a valid JSON object: neither the parse result nor its type is checked before
// use.
bj::object parseObject(const std::string& text) {
  return platform::json::parse(text).value().as_object();
}

// Parts are trimmed first and dropped when nothing is left, so " a , ,b ," yields two parts and a
// text of commas and blanks yields none.
TEST(SplitCsv, Parts) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {",, ,", {}},
      {"0 正常,1 睡眠,2 离家", {"0 正常", "1 睡眠", "2 离家"}},
      {" a , ,b ,", {"a", "b"}},
      {"\u3000甲\u00a0,\t乙\n", {"甲", "乙"}},  // Unicode white space is trimmed
      {"a，b", {"a，b"}},                       // a full-width comma separates nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(service::splitCsv(c.text), c.want);
  }
}

// A label without a usable number is kept whole apart from trimming at its ends. The digits may
// touch the name, as in "007离家", and a label of digits alone has an empty name.
TEST(StripIndexPrefix, Labels) {
  struct Case {
    std::string label;
    std::string name;
    std::string number;  // the leading number; empty when the label has none
  } cases[] = {
      {"0 正常", "正常", "0"},
      {"  12\t睡眠 ", "睡眠", "12"},
      {"007离家", "离家", "007"},
      {"300 模式", "模式", "300"},
      {"自定义", "自定义", ""},
      {" 自定义\u3000", "自定义", ""},
      {"12", "", "12"},
      {"12 \n abc", "abc", "12"},            // white space after the number may hold line feeds
      {"1 a\nb", "1 a\nb", ""},              // the rest may not
      {"\v1 a", "1 a", ""},                  // a vertical tab is no pattern white space
      {"١ 阿拉伯数字", "١ 阿拉伯数字", ""},  // only 0 to 9 are digits
      {"-1 负", "-1 负", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(service::stripIndexPrefix(c.label), c.name);
    // Asked about the same label so that both functions agree on what counts as a prefix. The
    // number is compared as text, which keeps the zeros of "007".
    auto m = service::matchIndexPrefix(c.label);
    EXPECT_EQ(m ? std::string(m->number) : "", c.number);
  }
}

TEST(ExtractExecModeCodes, Conditions) {
  // A label takes the value code at its own position if that is a plain number from 0 to 255,
  // otherwise its leading number under the same limit. With "10,20" for three labels, the third
  // has no value and keeps its 2. Empty parts go before positions are counted, so ",0 a,,1 b" with
  // "5,,6" pairs a with 5 and b with 6. When no label gets a code the result is nullopt, not an
  // empty table.
  struct Case {
    std::string name;
    std::string conction;  // the JSON value of `Conction`
    std::optional<ExecModeTable> want;
  } cases[] = {
      {"leading numbers", R"({"@DataRange":"0 正常,1 睡眠,2 离家"})",
       ExecModeTable{{"正常", 0}, {"睡眠", 1}, {"离家", 2}}},
      {"value codes first, leading numbers after them",
       R"({"@DataRange":"0 正常,1 睡眠,2 离家","@DataRangeValue":"10,20"})",
       ExecModeTable{{"正常", 10}, {"睡眠", 20}, {"离家", 2}}},
      {"leading number over 255 without a value", R"({"@DataRange":"300 模式"})", std::nullopt},
      {"leading number over 255 with a value", R"({"@DataRange":"300 模式","@DataRangeValue":"7"})",
       ExecModeTable{{"模式", 7}}},
      {"no leading number needs a value", R"({"@DataRange":"自定义"})", std::nullopt},
      {"no leading number with a value", R"({"@DataRange":"自定义","@DataRangeValue":"5"})",
       ExecModeTable{{"自定义", 5}}},
      {"unusable value codes fall back to the leading number",
       R"({"@DataRange":"1 a,2 b,3 c,4 d,5 e","@DataRangeValue":"256,-1,+1,1.0,x"})",
       ExecModeTable{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}},
      {"leading zeros", R"({"@DataRange":"0003 x","@DataRangeValue":",0255"})",
       ExecModeTable{{"x", 255}}},
      {"positions count after empty parts are dropped",
       R"({"@DataRange":",0 a,,1 b","@DataRangeValue":"5,,6"})", ExecModeTable{{"a", 5}, {"b", 6}}},
      {"labels without a name are skipped", R"({"@DataRange":"5,6 ,7 x"})",
       ExecModeTable{{"x", 7}}},
      {"a list of conditions; later labels replace earlier ones",
       R"([{"@DataRange":"0 正常,1 睡眠"},7,"x",{"@DataRange":"9 正常"}])",
       ExecModeTable{{"正常", 9}, {"睡眠", 1}}},
      {"attributes given as lists take their first text",
       R"({"@DataRange":["0 甲,1 乙","2 丙"],"@DataRangeValue":["4",5]})",
       ExecModeTable{{"甲", 4}, {"乙", 1}}},
      {"attributes of other types are empty",
       R"({"@DataRange":[1,"0 甲"],"@DataRangeValue":{"a":"1"}})", std::nullopt},
      {"Conction of another type", R"("0 正常")", std::nullopt},
      {"empty list", R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The misspelt keys are the ones the code reads, so correcting them here would make the rows
    // that expect a table fail.
    auto content =
        parseObject(R"({"ConfigConcitons":{"ExecludeMode":{"Conction":)" + c.conction + "}}}");
    EXPECT_EQ(service::extractExecModeCodes(content), c.want);
  }
}

TEST(ExtractExecModeCodes, ContentShapes) {
  struct Case {
    std::string name;
    // nullopt stands for a model without any content, as opposed to an object that lacks the
    // expected keys.
    std::optional<std::string> content;
  } cases[] = {
      {"absent", std::nullopt},
      {"no ConfigConcitons", R"({"ExecludeMode":{"Conction":{"@DataRange":"0 a"}}})"},
      {"ConfigConcitons not an object", R"({"ConfigConcitons":[1]})"},
      {"ExecludeMode not an object",
       R"({"ConfigConcitons":{"ExecludeMode":[{"Conction":{"@DataRange":"0 a"}}]}})"},
      {"correctly spelled keys are not read",
       R"({"ConfigConditions":{"ExcludeMode":{"Condition":{"@DataRange":"0 a"}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<bj::object> content;
    if (c.content) content = parseObject(*c.content);
    EXPECT_EQ(service::extractExecModeCodes(content), std::nullopt);
  }
}

// A condition-model catalogue that records what it was asked.
struct FakeModels : repository::ModelRepository {
  std::vector<domain::DeviceModel> models;
  std::optional<platform::Error> listError;
  std::vector<domain::ModelFilter> asked;

  platform::Result<domain::ModelPage> List(const platform::Context&,
                                           const domain::ModelFilter& filter) override {
    // Recorded before the error check, so a listing that fails still counts as asked.
    asked.push_back(filter);
    if (listError) return std::unexpected(*listError);
    // Ignores the filter and returns the whole list, so picking the right model is left entirely
    // to the code under test.
    return domain::ModelPage{models, static_cast<std::int64_t>(models.size())};
  }
  platform::Result<domain::DeviceModel> GetByID(const platform::Context&,
                                                const std::string&) override {
    return platform::fail("unused");
  }
  platform::Result<domain::DeviceModel> Create(const platform::Context&,
                                               const domain::DeviceModel&) override {
    return platform::fail("unused");
  }
  platform::Result<domain::DeviceModel> Update(const platform::Context&,
                                               const domain::DeviceModel&) override {
    return platform::fail("unused");
  }
  platform::Status SetStatus(const platform::Context&, const std::string&,
                             const std::string&) override {
    return platform::fail("unused");
  }
  platform::Status Delete(const platform::Context&, const std::string&) override {
    return platform::fail("unused");
  }
};

// `range` is pasted into the JSON text as it stands, so it must not contain quotes or backslashes.
domain::DeviceModel conditionModel(std::optional<std::vector<std::string>> names,
                                   const std::string& range) {
  domain::DeviceModel m;
  m.ModelType = "condition";
  m.ModelName = std::move(names);
  m.ContentJSON = parseObject(R"({"ConfigConcitons":{"ExecludeMode":{"Conction":{"@DataRange":")" +
                              range + R"("}}}})");
  return m;
}

domain::ConfigData roomNaming(std::vector<std::string> conditionModels) {
  domain::ConfigData config;
  // Makes the device list present even when no names are given, so "no devices" tests an empty
  // list rather than a missing one.
  config.Devices.emplace();
  for (auto& name : conditionModels) {
    domain::ConfigDevice d;
    d.ConditionModel = std::move(name);
    config.Devices->push_back(d);
  }
  return config;
}

TEST(BuildExecModeCodes, ModelChoice) {
  FakeModels models;
  // The order matters. The third model has 乙 only as its second name and must be passed over,
  // while two models have 甲 as their first name and the earlier one must win, giving code 2 and
  // not 3.
  models.models = {
      conditionModel(std::nullopt, "0 无名"),
      conditionModel(std::vector<std::string>{}, "0 空名"),
      conditionModel(std::vector<std::string>{"其他", "乙"}, "0 第二名"),
      conditionModel(std::vector<std::string>{"乙", "i18n_2"}, "1 乙模式"),
      conditionModel(std::vector<std::string>{"甲", "i18n_1"}, "2 甲模式"),
      conditionModel(std::vector<std::string>{"甲"}, "3 甲的第二个"),
  };
  // Only the first device with a non-empty model name decides. {"", "甲", "乙"} skips the blank and
  // uses 甲; {"丙", "甲"} stops at the unknown 丙 and gives no table. When no device names a model,
  // the catalogue is not asked at all.
  struct Case {
    std::string name;
    std::vector<std::string> devices;
    std::optional<ExecModeTable> want;
    bool listed;
  } cases[] = {
      {"no device names a model", {"", ""}, std::nullopt, false},
      {"no devices", {}, std::nullopt, false},
      {"the first device that names one", {"", "甲", "乙"}, ExecModeTable{{"甲模式", 2}}, true},
      {"the other order", {"乙", "甲"}, ExecModeTable{{"乙模式", 1}}, true},
      {"names match exactly", {"甲 "}, std::nullopt, true},
      {"an unknown first name is not followed by the next device",
       {"丙", "甲"},
       std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalogue is shared by all rows, so the requests of the row before have to go.
    models.asked.clear();
    EXPECT_EQ(service::buildExecModeCodes(platform::Context(), models, roomNaming(c.devices)),
              c.want);
    // Has to be an ASSERT: front() below is undefined on an empty vector.
    ASSERT_EQ(models.asked.size(), c.listed ? 1u : 0u);
    if (c.listed) {
      const auto& f = models.asked.front();
      EXPECT_EQ(f.Type, "condition");
      EXPECT_EQ(f.Page, 1);
      // One page of 200 is requested and no second one, with no filter besides the type.
      EXPECT_EQ(f.PageSize, 200);
      EXPECT_EQ(f.Status, "");
      EXPECT_EQ(f.Keyword, "");
      EXPECT_EQ(f.OrderBy, "");
    }
  }
}

TEST(BuildExecModeCodes, FailedListingGivesNoTable) {
  FakeModels models;
  // This model would match, so the missing table can only come from the failed listing. The caller
  // gets no error, just the same nullopt as for an unknown name.
  models.models = {conditionModel(std::vector<std::string>{"甲"}, "2 甲模式")};
  models.listError = platform::Error("catalogue unreachable");
  EXPECT_EQ(service::buildExecModeCodes(platform::Context(), models, roomNaming({"甲"})),
            std::nullopt);
}

}  // namespace
