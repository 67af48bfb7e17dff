// Compile and publish bodies are decoded straight from their text; whatever that path accepts
// must give the records the value path gives, and everything else must end in the value path's
// own result, error text included.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/host_config_requests.h"
#include "internal/domain/room_config.h"

namespace domain {
namespace {

namespace json = platform::json;

// The scene actions' parameters as text, members in their order: objects compare equal
// whatever the order of their members, and an integer equals a double of the same value.
std::string paramsText(const ConfigData& config) {
  // An action without parameters adds "none" and one with an empty object adds "{}", so the two
  // cannot be taken for each other.
  std::string text;
  // value_or returns a copy, and the range-for binds that temporary directly, which keeps it alive
  // until its loop ends. An absent list is walked as an empty one.
  for (const auto& event : config.Events.value_or(std::vector<ConfigEvent>{}))
    for (const auto& card : event.Scenes.value_or(std::vector<SceneCard>{}))
      for (const auto& action : card.Actions.value_or(std::vector<SceneAction>{}))
        text += action.Params ? bj::serialize(*action.Params) + "\n" : "none\n";
  return text;
}

// The parameters are compared as text first, because == alone would let 1 pass for 1.0, which
// serialize as 1 and 1E0. That check is non-fatal, so a mismatch is reported with both texts and
// the records are still compared. The overloads for the two requests stand above
// expectSameAsValuePath so that its unqualified call finds them by ordinary lookup.
bool sameRecords(const CompileRequest& a, const CompileRequest& b) {
  EXPECT_EQ(paramsText(a.ConfigData), paramsText(b.ConfigData));
  return a.ConfigData == b.ConfigData && a.Context == b.Context;
}
// Plain equality only: the order of parameter members and the kind of their numbers are compared
// in the overload above.
bool sameRecords(const SaveConfigRequest& a, const SaveConfigRequest& b) {
  return a == b;
}

// Success becomes "ok", so one string comparison covers both questions: whether the two paths
// agree on success, and whether they give the same message on failure.
std::string errorText(const platform::Status& st) {
  return st ? std::string("ok") : st.error().message();
}

// Decodes `body` through the value path and through decodeBody and expects the same outcome;
// returns whether the text path alone took it.
template <class T>
bool expectSameAsValuePath(std::string_view body) {
  // Each path gets a fresh record, so nothing left by one decode can hide a field that another
  // failed to set. This first result is the reference for the other two.
  T byValue;
  const auto valueStatus = json::decodeText(body, byValue, false, {});
  T byBody;
  const auto bodyStatus = json::decodeBody(body, byBody);
  EXPECT_EQ(errorText(bodyStatus), errorText(valueStatus));
  // Records are compared only after a success. A failed decode may leave a record partly filled,
  // and the paths need not stop with the same fields set.
  if (valueStatus) {
    EXPECT_TRUE(sameRecords(byBody, byValue));
  }
  T byText;
  // A false result here is not an error in itself: the body may be malformed, or valid but left to
  // the value path, as with a repeated key. The implication therefore runs one way only: a body
  // taken from the text must also succeed through the value and give equal records.
  const bool direct = json::decodeBodyText(body, byText, {});
  if (direct) {
    EXPECT_TRUE(valueStatus.has_value());
    EXPECT_TRUE(sameRecords(byText, byValue));
  }
  // Returned rather than checked, since only the caller knows which route a body should take; the
  // damaged bodies ignore it.
  return direct;
}

// A configuration that sets every field, with nulls, escapes and numbers written in other
// forms on the way.
const std::string kConfig =
    R"({"hotelId":1,"roomTypeId":2,"version":3,"devices":[{"deviceId":"d1","name":"主机",)"
    R"("kind":"host","modelId":"m1","deviceType":1.6e1,"inputLoops":[{"loopAddr":1,"name":"K1",)"
    R"("alias":"按键\n1","type":"DI","devType":5,"baseClasses":["Key",null,"\u4e2d"],)"
    R"("ioType":"in","locked":true}],"outputLoops":[{"loopAddr":-0,"name":"L1","alias":"主灯",)"
    R"("deviceName":"主机","blockName":"Relay","type":"DO","devType":6.0,"baseClasses":[],)"
    R"("ioType":"out"},null],"baseClassModel":"bc","conditionModel":"cond","deviceAddr":7}],)"
    R"("events":[{"id":"e1","deviceId":"d1","loopAddr":1,"eventType":"双击","scenes":[{"id":"s1",)"
    R"("enabled":true,"sceneNo":5,"compileNo":0,"alias":"回家","execMode":"正常",)"
    R"("conditionMask":18446744073709551615,"actions":[{"id":"a1","method":"SetRelay",)"
    R"("params":{"Delay":5,"a":"x<y","n":{"k":[1,-2,3.5e2,{"z":null}],"Delay":2}},)"
    R"("outputLoop":"L1","outputDevice":"主机","outputTermId":"t1"},null]},)"
    R"({"conditionMask":1.5e19,"actions":null}]}],"customGroups":[{"id":"g1","name":"灯光",)"
    R"("loopType":"DO","published":false,"enabled":true}],"customAliasTerms":[{"id":"alias-1",)"
    R"("name":"主灯","typeRange":null}]})";
// 4294967295 is the largest value of 32 unsigned bits. The compile cases hold the next one,
// 4294967296, which must be refused.
const std::string kContext =
    R"({"author":"张三","toolVersion":"1.2.3.4","hotelName":"酒店","hotelCode":4294967295,)"
    R"("hotelGroupName":"集团","roomTypeName":"大床房","mcuName":"C1","execModes":{"x":1}})";
// More members than an object keeps without a hash table: "k0":0 to "k23":23.
const std::string kManyMembers = [] {
  // The members come without braces so that a case can put them inside an object and append more.
  // Only the first goes without a comma in front, giving "k0":0,"k1":1 and so on. Appending
  // "k3":[1] then makes a repeated key among many members.
  std::string members;
  for (int i = 0; i < 24; ++i)
    members += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return members;
}();
// These bodies are joined from kConfig and kContext when the program starts. Objects of one source
// file are initialized in the order of their definitions, so the parts must stay above the bodies
// that use them.
const std::string kCompileBody = R"({"configData":)" + kConfig + R"(,"context":)" + kContext + "}";
// The same configuration and context with the publish fields between them, so both request types
// are tried on identical nested records.
const std::string kPublishBody = R"({"configData":)" + kConfig +
                                 R"(,"remark":"基准","author":"张三","context":)" + kContext + "}";

// A direct of false does not mean that the decode fails. {"author":"a","Author":"b"} is valid and
// gives a record through the value path, yet the text path leaves it alone. Whether a body
// succeeds is taken from the value path and is not listed in the table.
struct Case {
  const char* name;
  std::string body;
  bool direct;  // taken by the text path alone
};

// Covers the request with the deepest records: lists of devices and events, scenes inside events,
// actions inside scenes and free-form parameters inside actions. A case that belongs to one field
// still has to be wrapped in all the levels above it, which is why short inputs look long here.
TEST(BodyTextDecode, CompileBodiesDecodeAsThroughTheValue) {
  // Several cases sit at a limit. 1E2 is accepted for an integer because it is exactly 100, while
  // 1.5 is not. An array 9999 deep inside the body's object makes 10000 levels and passes; 10001
  // arrays make 10002 levels and fail. A literal with a byte such as \xFF is an ordinary string,
  // since a raw one would keep the backslash as text. When adding a case, set direct to false for
  // a key named twice in a record or in parameters; a repeated unknown key stays true.
  const Case cases[] = {
      {"full body", kCompileBody, true},
      {"text after the value ignored", kCompileBody + "}}garbage[", true},
      {"white space everywhere",
       " \t\r\n{ \"configData\" :\n{ \"version\" : 4 , \"devices\" : [ { \"name\" : \"x\" } ] } "
       ", \"context\"\t:\tnull }",
       true},
      {"top-level null", " null ", true},
      {"empty object", "{}", true},
      {"keys in other letter cases and escaped",
       R"({"CONFIGDATA":{"Devices":[{"na\u006De":"n","\u212Aind":"k","ba\u017FeClasses":["b"],)"
       R"("DEVICEADDR":3}]},"ConText":{"AUTHOR":"a"}})",
       true},
      {"hostile strings",
       "{\"configData\":{\"devices\":[{\"name\":\"a\xFF b\xC0\x80 c\xED\xA0\x80 d\",\"kind\":"
       "\"\\ud800 \\udc00 \\ud83d\\ude00 \\u0000 \\\" \\\\ \\/ \\b\\f\\r\\t\","
       "\"modelId\":\"\xE2\x80\xA8\xF0\x9F\x98\x80\xF4\x90\x80\x80\",\"deviceId\":\"\\uD83D\"}]}}",
       true},
      {"unknown keys of every kind",
       R"({"x":{"a":[1,2,{"b":"\ud800"}]},"y":[[],{}],"z":-1.5e-400,"configData":{"w":true,)"
       R"("version":9}})",
       true},
      {"a duplicate unknown key", R"({"x":1,"x":2,"configData":{"version":4}})", true},
      {"numbers at the edges",
       R"({"configData":{"hotelId":-9223372036854775808,"roomTypeId":9223372036854775807,)"
       R"("version":1E2,"events":[{"loopAddr":0.0,"scenes":[{"conditionMask":0,"sceneNo":-1e0}]}]},)"
       R"("context":{"hotelCode":0}})",
       true},
      // Each of these fails on both paths with the value path's error.
      {"empty", "", false},
      {"white space only", " \n", false},
      {"open object", "{", false},
      {"cut in a string", R"({"configData":{"devices":[{"name":"ab)", false},
      {"array for the body", "[]", false},
      {"string for the body", R"("x")", false},
      {"number for the body", "5", false},
      {"misspelt null", "nul", false},
      {"misspelt true", R"({"configData":{"devices":[{"inputLoops":[{"locked":tru}]}]}})", false},
      {"array for a record", R"({"configData":[]})", false},
      {"object for a list", R"({"configData":{"devices":{}}})", false},
      {"string for an integer", R"({"configData":{"version":"3"}})", false},
      {"fraction for an integer", R"({"configData":{"version":1.5}})", false},
      {"integer out of range", R"({"configData":{"version":1e19}})", false},
      {"20 digits for an integer", R"({"configData":{"version":99999999999999999999}})", false},
      {"out of a 32-bit field", R"({"context":{"hotelCode":4294967296}})", false},
      {"negative mask", R"({"configData":{"events":[{"scenes":[{"conditionMask":-1}]}]}})", false},
      {"params not an object",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":[1]}]}]}]}})", false},
      {"bool for a string", R"({"configData":{"devices":[{"name":true}]}})", false},
      {"number for a bool", R"({"configData":{"devices":[{"inputLoops":[{"locked":1}]}]}})", false},
      {"number out of range in an unknown key", R"({"x":1e400,"configData":{}})", false},
      {"number out of range in params",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":-1e999}}]}]}]}})", false},
      {"invalid escape", R"({"configData":{"devices":[{"name":"\x"}]}})", false},
      {"control character", "{\"configData\":{\"devices\":[{\"name\":\"a\x01\"}]}}", false},
      {"missing colon", R"({"configData" {}})", false},
      {"trailing comma in an object", R"({"configData":{"version":1,}})", false},
      {"trailing comma in a list", R"({"configData":{"devices":[{},]}})", false},
      {"leading comma in a list", R"({"configData":{"devices":[,{}]}})", false},
      {"a type error before a syntax error", R"({"configData":{"version":"x"},"context":{)", false},
      {"nesting too deep in an unknown key",
       R"({"x":)" + std::string(10001, '[') + std::string(10001, ']') + "}", false},
      {"nesting just deep enough",
       R"({"x":)" + std::string(9999, '[') + std::string(9999, ']') + "}", true},
      // Named twice: the value keeps the last of equal keys, so these go through the value.
      {"a record twice", R"({"configData":{"version":1},"configData":{"devices":[]}})", false},
      {"a field and then null", R"({"configData":{"devices":[{"name":"a","name":null}]}})", false},
      {"a field in three spellings",
       R"({"configData":{"devices":[{"name":"a","NAME":"b","name":"c"}]}})", false},
      {"a record in two spellings", R"({"context":{"author":"a"},"Context":{"mcuName":"m"}})",
       false},
      {"a list twice", R"({"configData":{"devices":[{"name":"a"}],"devices":[]}})", false},
      {"records of one list with keys in other orders and spellings",
       R"({"configData":{"devices":[{"deviceAddr":1,"name":"a","deviceId":"x"},)"
       R"({"deviceId":"y","NAME":"b","kind":"k","modelId":"m"},{"kind":"k2"},{}]}})",
       true},
      {"a field twice in table order",
       R"({"configData":{"devices":[{"deviceId":"a","deviceId":"b"}]}})", false},
      {"bool for an integer", R"({"configData":{"version":true}})", false},
      {"string for a mask", R"({"configData":{"events":[{"scenes":[{"conditionMask":"1"}]}]}})",
       false},
      {"params members of every kind",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":null,"b":true,"c":[1,)"
       R"({"d":2}],"e":"\u00e9<","f":-0,"g":1.5,"h":{},"i":18446744073709551615}},{"params":{}}]}]}]}})",
       true},
      {"params with more members than a small object holds",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{)" + kManyMembers +
           R"(,"s":"\u00e9\n","o":{"x":[1,{"y":-2}]},"n":null,"t":true}}]}]}]}})",
       true},
      {"params numbers of every form",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":0,"b":-0,"c":1e2,)"
       R"("d":1E+2,"e":-1.5e-3,"f":9223372036854775807,"g":9223372036854775808,)"
       R"("h":-9223372036854775808,"i":18446744073709551615,"j":18446744073709551616,)"
       R"("k":123456789012345678901234,"l":1e-400,"m":0.1,"n":-0.0,"o":[-7,1.0,2E-1]}}]}]}]}})",
       true},
      {"params nested",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":{"b":[1,{"c":2.5,)"
       R"("d":[-3,{}]}]},"e":[[]],"f":{"g":{"h":{"i":"j"}}}}},{"params":null},)"
       R"({"params":{"x":[]}}]}]}]}})",
       true},
      {"params with escaped keys and strings",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"\u0041":"\n1",)"
       R"("B":"x","\u00e9\u00e9":"\u00e9","C":"\t","\"":"\\","D\/":"a\ud800b"}}]}]}]}})",
       true},
      {"params keys in other letter cases are other keys",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"Delay":1,"delay":2,)"
       R"("DELAY":3}}]}]}]}})",
       true},
      {"a key twice in params, side by side",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":"x","b":null,)"
       R"("b":{"c":1}}}]}]}]}})",
       false},
      {"a key twice in params, once escaped",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"Delay":1,)"
       R"("\u0044elay":2}}]}]}]}})",
       false},
      {"a key twice in params among many members",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{)" + kManyMembers +
           R"(,"k3":[1]}}]}]}]}})",
       false},
      {"a key twice in one of several params",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":1}},{"params":{)"
       R"("a":1,"a":1}},{"params":{"a":1}}]}]}]}})",
       false},
      {"a key twice in params, after a bad member",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":1,"b":[1,}],"a":2}}]}]}]}})",
       false},
      {"a key twice in params, before a bad member",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":1,"a":2,"b":1e999}}]}]}]}})",
       false},
      {"a key twice in params, then a cut",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":1,"a":2,"b":)", false},
      {"a key twice in params",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":1,"b":2,"a":3}}]}]}]}})",
       false},
      {"a bad member in params",
       R"({"configData":{"events":[{"scenes":[{"actions":[{"params":{"a":tru}}]}]}]}})", false},
      {"mask in another spelling",
       R"({"configData":{"events":[{"scenes":[{"ConditionMASK":7}]}]}})", true},
      // Keys are first compared, as written, with the key the table expects next.
      {"keys that begin or end as the expected one",
       R"({"configData":{"devices":[{"deviceIdx":"a","deviceI":"b","deviceId":"c","nam":"d",)"
       R"("names":"e","name":"f","\"kind":"g","kind\"":"h","kind":"i"}]}})",
       true},
      {"white space before the colon",
       "{\"configData\" :{\"devices\":[{\"deviceId\"\t: \"a\",\"name\"\r\n:\"b\","
       "\"kind\" :null}]}}",
       true},
      {"escaped keys equal to the expected ones",
       R"({"configData":{"devices":[{"device\u0049d":"a","na\u006de":"b","\u006bind":"c"}]}})",
       true},
      {"an escaped key and the same key as written",
       R"({"configData":{"devices":[{"deviceId":"a","device\u0049d":"b"}]}})", false},
      {"a key cut after its quote", R"({"configData":{"devices":[{"deviceId")", false},
      {"a key cut before its quote", R"({"configData":{"devices":[{"deviceId)", false},
      {"a key cut after its colon", R"({"configData":{"devices":[{"deviceId":)", false},
      {"a key closed twice", R"({"configData":{"devices":[{"deviceId"":"a"}]}})", false},
      {"a key without its colon", R"({"configData":{"devices":[{"deviceId" "a"}]}})", false},
      {"invalid UTF-8 in keys",
       "{\"configData\":{\"devices\":[{\"deviceId\xFF\":\"a\",\"\xFFname\":\"b\","
       "\"kind\xE4\xB8\":\"c\",\"modelId\":\"d\"}]}}",
       true},
      {"invalid UTF-8 in short and long values",
       "{\"configData\":{\"devices\":[{\"deviceId\":\"\xE4\xB8\",\"name\":\"一二三四\xE4\xB8\","
       "\"kind\":\"一二三四\xFF\",\"modelId\":\"一二三四五\",\"deviceType\":16,"
       "\"baseClassModel\":\"一二三四五六\xED\xA0\x80\",\"conditionModel\":\"ab一二三四五\xC0\","
       "\"inputLoops\":[{\"name\":\"\xF0\x9F\x98\x80\xF0\x9F\x98\",\"alias\":\"x\xE0\x80\xAF\"}]}]}"
       "}",
       true},
      {"escapes in short values",
       "{\"configData\":{\"devices\":[{\"name\":\"a\\\"b\",\"kind\":\"\\u4e00\xE4\xB8\x80\"}]}}",
       true},
      {"a control character in a short value",
       "{\"configData\":{\"devices\":[{\"name\":\"a\x1F\",\"kind\":\"long enough\"}]}}", false},
  };
  // The trace shows the case's name and not its body, as some bodies hold invalid UTF-8 or
  // thousands of brackets.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The helper checks the outcome and the records itself; this comparison adds the route.
    // Without it, a body that the text path wrongly gave up on could go unnoticed, because the
    // value path would still produce the right records.
    EXPECT_EQ(expectSameAsValuePath<CompileRequest>(c.body), c.direct);
  }
}

TEST(BodyTextDecode, PublishBodiesDecodeAsThroughTheValue) {
  // Only what the publish request adds is tried here: remark and author beside the configuration,
  // and a context that is absent, null or repeated. A single null context is taken from the text,
  // but a null after an earlier context is a repeated key and is not.
  const Case cases[] = {
      {"full body", kPublishBody, true},
      {"no context", R"({"configData":{"version":2},"remark":"r"})", true},
      {"null context", R"({"configData":{"version":2},"context":null})", true},
      {"context twice", R"({"context":{"author":"a"},"context":{"mcuName":"m"}})", false},
      {"context then null", R"({"context":{"author":"a"},"context":null})", false},
      {"author in two spellings", R"({"author":"a","Author":"b"})", false},
      {"type error", R"({"remark":5})", false},
  };
  // The same loop as for compile bodies, with the publish request as the record type.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expectSameAsValuePath<SaveConfigRequest>(c.body), c.direct);
  }
}

// Records whose table cannot serve every record of the type (a decoder that holds the record,
// a key named twice, a field outside the record) are decoded with a table of their own.
struct Held {
  // Stands for a record with one plain field and one field read by a function.
  std::string name;
  std::int64_t n = 0;
  friend bool operator==(const Held&, const Held&) = default;
};
// One variable shared by all Outside records and by each decode of a case, so the test sets it
// back to 0 before every case.
std::int64_t gOutside = 0;
// The function added for "n" captures this very h by reference. A table built for one record and
// applied to another would write n into the first, or into a record that no longer exists, so the
// table cannot be shared.
json::Fields jsonFields(Held& h) {
  json::Fields fields;
  fields.add("name", h.name).add("n", [&h](const bj::value& v) {
    return json::decodeInto(v, h.n);
  });
  return fields;
}
// Two members registered under one key. No case states which of them receives the value; the paths
// only have to agree on it.
struct Twice {
  std::string a, b;
  friend bool operator==(const Twice&, const Twice&) = default;
};
// The second add repeats "a" on purpose, so that a key no longer identifies a single field.
json::Fields jsonFields(Twice& t) {
  json::Fields fields;
  fields.add("a", t.a).add("a", t.b);
  return fields;
}
// Equality covers name alone, as the other value is not stored in the record.
struct Outside {
  std::string name;
  friend bool operator==(const Outside&, const Outside&) = default;
};
// The address of gOutside stays the same whichever record is decoded, while that of name moves
// with the record. Shifting a whole table from one record to the next would therefore point "out"
// at the wrong memory.
json::Fields jsonFields(Outside& o) {
  json::Fields fields;
  fields.add("name", o.name).add("out", gOutside);
  return fields;
}
// Keys that are not read from text as the bytes they are written in: never compared with the
// text as written.
struct Odd {
  // One integer for each odd key, so a key matched to the wrong field shows up as a value in the
  // wrong place.
  std::int64_t slash = 0, quote = 0, accent = 0;
  friend bool operator==(const Odd&, const Odd&) = default;
};
json::Fields jsonFields(Odd& o) {
  json::Fields fields;
  fields.add("a\\b", o.slash).add("a\"b", o.quote).add("\xC3\xA9", o.accent);
  return fields;
}
// The root record that the cases decode. Lists matter here because a table may be reused from one
// element to the next: "held" gets two records with their keys in opposite orders, so a value
// written to the wrong element would be seen.
struct Lists {
  std::vector<Held> held;
  std::vector<Twice> twice;
  std::vector<Outside> outside;
  std::vector<Odd> odd;
  friend bool operator==(const Lists&, const Lists&) = default;
};
// All four fields are members of l, each under a key of its own, so this table can serve any Lists
// record, even though the tables of three element types cannot.
json::Fields jsonFields(Lists& l) {
  json::Fields fields;
  fields.add("held", l.held).add("twice", l.twice).add("outside", l.outside).add("odd", l.odd);
  return fields;
}
// Declared after the template that calls it. It is still found when the template is instantiated,
// through argument-dependent lookup, because Lists lives in the same unnamed namespace. The
// jsonFields overloads above share that namespace with their records.
bool sameRecords(const Lists& a, const Lists& b) {
  return a == b;
}

// Two things are checked: that such records decode alike on both paths, and that the library
// itself recognizes which tables can be moved between records. The second matters because a wrong
// answer might not show in the result of a small body.
TEST(BodyTextDecode, RecordsWithTablesOfTheirOwn) {
  const Case cases[] = {
      {"each list",
       R"({"held":[{"n":1,"name":"a"},{"name":"b","n":2}],"twice":[{"a":"x"},{"A":"y"}],)"
       R"("outside":[{"name":"o","out":5}]})",
       true},
      {"a decoder's type error", R"({"held":[{"n":"1"}]})", false},
      {"odd keys escaped", R"({"odd":[{"a\\b":1,"a\"b":2,"\u00e9":3}]})", true},
      {"odd keys as written", "{\"odd\":[{\"\xC3\xA9\":3}]}", true},
      {"an odd key's bytes read as an escape", R"({"odd":[{"a\b":1}]})", true},
      {"a key cut at an odd key's quote", R"({"odd":[{"a\\b":1,"a"b":2}]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "each list" case writes 5 here; without the reset that value would still be there when
    // the next case starts.
    gOutside = 0;
    EXPECT_EQ(expectSameAsValuePath<Lists>(c.body), c.direct);
  }
  // False for the three reasons shown above: a function that holds its record, a key named twice,
  // and a field outside the record.
  EXPECT_FALSE(json::sharedFields<Held>().movable);
  EXPECT_FALSE(json::sharedFields<Twice>().movable);
  EXPECT_FALSE(json::sharedFields<Outside>().movable);
  // Odd is movable although its keys are unusual: they affect only how a key is compared with the
  // text, not where its field lies. SceneAction and SceneCard are real records of a configuration,
  // checked so that a change to their fields that stops the sharing is noticed.
  EXPECT_TRUE(json::sharedFields<Lists>().movable);
  EXPECT_TRUE(json::sharedFields<Odd>().movable);
  EXPECT_TRUE(json::sharedFields<SceneAction>().movable);
  EXPECT_TRUE(json::sharedFields<SceneCard>().movable);
}

// Every cut of a full body, and every byte of it replaced by one that matters to the syntax:
// both paths agree on each.
TEST(BodyTextDecode, DamagedBodiesDecodeAsThroughTheValue) {
  // n runs from 0, the empty body, to one byte short of the whole, so the closing brace is missing
  // from every cut. The view points into the full body, which means that the bytes after the cut
  // are still there: a decoder that read past the end would find plausible text, and could then
  // disagree with the value path.
  for (std::size_t n = 0; n < kCompileBody.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    expectSameAsValuePath<CompileRequest>(std::string_view(kCompileBody).substr(0, n));
  }
  // Each round damages one byte of a fresh copy, so errors do not add up. Many of these bodies
  // stay valid, for instance with a comma put inside a name, and where the byte already is c the
  // body is unchanged. For that reason the returned route is ignored and only the agreement of
  // both paths counts.
  for (std::size_t i = 0; i < kPublishBody.size(); ++i) {
    // A quote opens or ends a string early, the next three shift the structure of objects and
    // lists, and \xFF is a byte that never occurs in valid UTF-8.
    for (char c : {'"', '}', ',', ':', '\xFF'}) {
      std::string body = kPublishBody;
      body[i] = c;
      SCOPED_TRACE("byte " + std::to_string(i) + " replaced by " + std::string(1, c));
      expectSameAsValuePath<SaveConfigRequest>(body);
    }
  }
}

}  // namespace
}  // namespace domain
