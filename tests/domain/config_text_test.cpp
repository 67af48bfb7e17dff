// The configuration text written straight from the records is the text of toJson, field for
// field: every field set, every omission, null and empty lists, escapes and number forms.

#include "internal/domain/config_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/domain/json_text.h"

namespace domain {
namespace {

// A failed write is reported through EXPECT_TRUE and the text so far is still returned, so the
// caller's comparison runs as well.
std::string configText(const ConfigData& config) {
  std::string out;
  auto st = appendConfigText(out, config);
  EXPECT_TRUE(st) << st.error().message();
  return out;
}

// A configuration with every field set to a value that is written.
ConfigData everyFieldSet() {
  // The texts carry characters that JSON or the writer may escape: angle brackets, an ampersand,
  // quotes, and further down a newline and U+2028.
  InputLoop in{7,       "按键<1>", "床头&", "Key", 3, std::vector<std::string>{"开关类", "\"q\""},
               "input", true};
  OutputLoop out{65535,   "灯\n",  "筒灯\u2028", "主机",
                 "照明",  "Relay", -2,           std::vector<std::string>{},
                 "output"};
  ConfigDevice device{
      "d1",   "主机", "host", "m1", 255, std::vector<InputLoop>{in}, std::vector<OutputLoop>{out},
      "基类", "条件", 0};
  // Keys are given out of order at both levels, and the numbers cover large and small exponents,
  // negative zero and a whole-valued double.
  bj::object params;
  params["z"] = 1.5;
  params["a"] = bj::object{{"y", nullptr}, {"b", bj::array{1e21, 1e-7, -0.0, 3.0}}};
  SceneAction action{"a1", "SetRelay", params, "灯\n", "主机", "t9"};
  // The largest unsigned 64-bit value does not fit a signed one, so a writer that went through
  // std::int64_t would print -1 here.
  SceneCard card{"s1",
                 true,
                 -1,
                 9,
                 "回家",
                 "睡眠",
                 std::numeric_limits<std::uint64_t>::max(),
                 std::vector<SceneAction>{action}};
  ConfigEvent event{"e1", "d1", 7, "双击", std::vector<SceneCard>{card}};
  LoopGroup group{"g1", "灯组", "Lights", "i18n_1", "t1", "DO", true, true, "approved"};
  AliasTerm alias{"al1",    "别名", "Alias", "i18n_2", "t2",     std::vector<std::int64_t>{1, 2},
                  "output", "g1",   true,    false,    "pending"};
  return ConfigData{-3,
                    9223372036854775807,
                    12,
                    std::vector<ConfigDevice>{device},
                    std::vector<ConfigEvent>{event},
                    std::vector<LoopGroup>{group},
                    std::vector<AliasTerm>{alias}};
}

TEST(ConfigText, SameAsTheRecordsJSON) {
  // One default element at each level lets the omissions be checked at every depth. Each list must
  // be assigned before front() reaches into it, since the optional starts out unset.
  ConfigData sparse;  // every omission and every null list
  sparse.Devices = std::vector<ConfigDevice>{ConfigDevice{}};
  sparse.Events = std::vector<ConfigEvent>{ConfigEvent{}};
  sparse.Events->front().Scenes = std::vector<SceneCard>{SceneCard{}};
  sparse.Events->front().Scenes->front().Actions = std::vector<SceneAction>{SceneAction{}};
  sparse.CustomGroups = std::vector<LoopGroup>{};
  sparse.CustomAliasTerms = std::vector<AliasTerm>{};

  // Differs from the "zero" case only in that these lists are set but empty, so [] and null must
  // not be confused.
  ConfigData emptyLists;
  emptyLists.Devices = std::vector<ConfigDevice>{};
  emptyLists.Events = std::vector<ConfigEvent>{};

  ConfigData invalidUtf8;
  invalidUtf8.Devices = std::vector<ConfigDevice>{ConfigDevice{}};
  // Split in two because a hex escape takes every hex digit that follows: "\xfea" would be read as
  // one escape, not as the byte 0xFE and the letter a.
  invalidUtf8.Devices->front().Name =
      "\xff\xfe"
      "a\x01";

  struct Case {
    const char* name;
    ConfigData config;
  } cases[] = {
      {"zero", ConfigData{}},
      {"every field set", everyFieldSet()},
      {"sparse", sparse},
      {"empty lists", emptyLists},
      {"invalid UTF-8 and control characters", invalidUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole strings, so member order, escapes and number forms all count.
    EXPECT_EQ(configText(c.config), domain_test::jsonText(c.config));
  }
}

TEST(ConfigText, NonFiniteParamsFail) {
  // The NaN sits in the innermost object, under event, scene and action, so the failure has to
  // travel up through every list to the top call.
  ConfigData config = everyFieldSet();
  (*(*(*config.Events)[0].Scenes)[0].Actions)[0].Params = bj::object{{"x", std::nan("")}};
  std::string out;
  EXPECT_FALSE(appendConfigText(out, config));
}

}  // namespace
}  // namespace domain
