#include "internal/repository/pocketbase/model_disassembly.h"

#include <gtest/gtest.h>

#include "pocketbase/part_records.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

// Text that does not parse to an object fails the test but still yields an empty object, so the
// caller can go on without reading a missing value.
bj::object tree(std::string_view text) {
  auto v = platform::json::parse(text);
  EXPECT_TRUE(v.has_value() && v->is_object()) << text;
  return v && v->is_object() ? v->get_object() : bj::object{};
}

class DisassembleTest : public ::testing::Test {
 protected:
  // Returns the created records as "collection {json}" lines in the order they were written. The
  // random archive id is replaced by a fixed word so that whole lines can be compared with the
  // tables below.
  std::vector<std::string> disassemble(const std::string& type, std::string_view content) {
    domain::DeviceModel m;
    m.ModelType = type;
    m.ContentJSON = tree(content);
    auto writes = pocketbase::partRequests("m1", archiveId, m);
    // Content that yields no parts gives an empty list; no batch is sent then, and the cases that
    // want no records rely on that.
    if (!writes.empty()) {
      EXPECT_TRUE(client.Batch(ctx, std::move(writes)).has_value());
    }
    auto records = pbtest::createdRecords(pb);
    for (auto& r : records) {
      // A record may name the id more than once. The search resumes at the start of the inserted
      // word, and it ends because that word does not contain the id.
      for (auto at = r.find(archiveId); at != std::string::npos; at = r.find(archiveId, at))
        r.replace(at, archiveId.size(), "archive");
    }
    return records;
  }

  support::PocketBaseStandIn pb;
  pocketbase::Client client{pb.url(), pb.superuserToken()};
  platform::Context ctx;
  // The archive record the parts belong to (their relation needs it to exist).
  const std::string archiveId =
      std::string(pb.seed("published_xmls", {{"model_id", "m1"}}).at("id").as_string());
};

// The table fixes the reading rules. seq is the position in the source list, counting skipped
// elements: in [{9600},"x",{19200}] the plain string writes nothing and the last item gets 2. An
// address given as the text "3" is stored as 0, 3 as 3 and 2.9 as 2. A pair such as ["灯","i18n_7"]
// has its second element noted in i18n_anchors under the column name, while ["夜间",1] and ["x","y"]
// anchor nothing and leave null when no other column has an anchor.
TEST_F(DisassembleTest, RecordsOfEachModelType) {
  struct Case {
    const char* name;
    std::string type;
    const char* content;
    std::vector<std::string> want;
  } cases[] = {
      {"description with anchored name",
       "host",
       R"({"DeviceModeInfo":{"Description":{"DEV_NAME":["开关面板","i18n_3"],"DEV_BRAND":"品牌",
           "DEV_INTERFACE":"RS485","DEV_BASIC_CLASS_FILENAME":"base.xml"}}})",
       {R"(device_model_descriptions {"model_id":"m1","archive_id":"archive","name":"开关面板","brand":"品牌","protocol":"",)"
        R"("dev_interface":"RS485","description":{"DEV_BASIC_CLASS_FILENAME":"base.xml",)"
        R"("DEV_BRAND":"品牌","DEV_INTERFACE":"RS485","DEV_NAME":["开关面板","i18n_3"]},)"
        R"("i18n_anchors":{"name":"i18n_3"},"seq":0})"}},
      {"one group as an object, items as a list with a plain string among them",
       "peripheral",
       R"({"Common_Configuration":{"ConfigGroup":{"name":"波特率","displayName":["波特率","i18n_4"],
           "Item":[{"name":"9600","value":"1"},"x",{"name":["19200"],"displayName":{"b":1,"a":2}}]}}})",
       {R"(device_config_groups {"model_id":"m1","archive_id":"archive","group_name":"波特率","display_name":["波特率","i18n_4"],"seq":0})",
        R"(device_config_items {"group_id":"device_config_groups#0","item_name":"9600","display_name":null,"item_value":"1","seq":0})",
        R"(device_config_items {"group_id":"device_config_groups#0","item_name":"19200","display_name":{"a":2,"b":1},"item_value":"","seq":2})"}},
      {"a group given as a string takes position 0",
       "host",
       R"({"Common_Configuration":{"ConfigGroup":["旧",{"name":"新"}]},"Description":"text"})",
       {R"(device_config_groups {"model_id":"m1","archive_id":"archive","group_name":"新","display_name":null,"seq":1})"}},
      {"nodes: loop address as text and number, base-class references of any kind",
       "host",
       R"({"DeviceObjectNodes":{"DeviceClass":[{"class":"Light","Node":[
           {"DefaultAliasName":["灯","i18n_7"],"LoopAddr":"3","DefaultClass":"Dimmer",
            "Description":["调光","i18n_8"],"BaseClassSelect":{"BaseClass":["Dimmer","Switch"]}},
           {"LoopAddr":3,"BaseClassSelect":{"BaseClass":"Relay"}},
           {"LoopAddr":2.9,"BaseClassSelect":"none"}]},
         {"class":["Curtain","i18n_9"]}]}})",
       {R"(device_nodes_blocks {"model_id":"m1","archive_id":"archive","device_class":"Light","seq":0})",
        R"(device_nodes {"block_id":"device_nodes_blocks#0","default_alias_name":["灯","i18n_7"],)"
        R"("loop_addr":0,"default_class":"Dimmer","description":["调光","i18n_8"],)"
        R"("i18n_anchors":{"default_alias_name":"i18n_7","description":"i18n_8"},"seq":0})",
        R"(device_node_baseclass_refs {"node_id":"device_nodes#0","base_class_name":"Dimmer","seq":0})",
        R"(device_node_baseclass_refs {"node_id":"device_nodes#0","base_class_name":"Switch","seq":1})",
        R"(device_nodes {"block_id":"device_nodes_blocks#0","default_alias_name":null,"loop_addr":3,)"
        R"("default_class":"","description":null,"i18n_anchors":null,"seq":1})",
        R"(device_node_baseclass_refs {"node_id":"device_nodes#1","base_class_name":"Relay","seq":0})",
        R"(device_nodes {"block_id":"device_nodes_blocks#0","default_alias_name":null,"loop_addr":2,)"
        R"("default_class":"","description":null,"i18n_anchors":null,"seq":2})",
        R"(device_nodes_blocks {"model_id":"m1","archive_id":"archive","device_class":"Curtain","seq":1})"}},
      {"base class: attributes, events, then methods each with its parameters",
       "base_class",
       R"({"DeviceObjects":{"DeviceClass":[{"name":"Light","Description":"灯",
           "Method":[{"name":"On","returnType":"void","Param":{"name":["亮度","i18n_2"],"dataType":"int"}},
                     {"name":"Off"}],
           "Event":{"name":"Changed","displayName":["变化","i18n_1"]},
           "Attribute":[{"name":"level","dataType":"int","defaultValue":"0"}]},
         "skipped",{"name":"Fan"}]}})",
       {R"(base_class_devices {"base_class_id":"m1","archive_id":"archive","device_name":"Light","description":"灯","seq":0})",
        R"(base_class_attributes {"device_id":"base_class_devices#0","attr_name":"level","display_name":null,)"
        R"("data_type":"int","default_value":"0","seq":0})",
        R"(base_class_events {"device_id":"base_class_devices#0","event_name":"Changed",)"
        R"("display_name":["变化","i18n_1"],"description":null,"seq":0})",
        R"(base_class_methods {"device_id":"base_class_devices#0","method_name":"On","display_name":null,"return_type":"void","seq":0})",
        R"(base_class_method_params {"method_id":"base_class_methods#0","param_name":"亮度","data_type":"int",)"
        R"("default_value":"","i18n_anchors":{"param_name":"i18n_2"},"seq":0})",
        R"(base_class_methods {"device_id":"base_class_devices#0","method_name":"Off","display_name":null,"return_type":"","seq":1})",
        R"(base_class_devices {"base_class_id":"m1","archive_id":"archive","device_name":"Fan","description":null,"seq":2})"}},
      {"condition items; a list with a non-string element anchors nothing",
       "condition",
       R"({"ConfigConcitons":{"CondictionGroup":{"@Desc":"时间"},"Item":[
           {"name":["白天","i18n_5"],"displayName":["白天","i18n_6"],"type":"time","operator":">=","value":"6"},
           {"name":["夜间",1],"displayName":["x","y"],"value":7}]}})",
       {R"(condition_items {"condition_id":"m1","archive_id":"archive","item_name":"白天","display_name":["白天","i18n_6"],)"
        R"("condition_type":"time","operator":"\u003e=","item_value":"6",)"
        R"("i18n_anchors":{"item_name":"i18n_5","display_name":"i18n_6"},"seq":0})",
        R"(condition_items {"condition_id":"m1","archive_id":"archive","item_name":"夜间","display_name":["x","y"],)"
        R"("condition_type":"","operator":"","item_value":"7","i18n_anchors":null,"seq":1})"}},
      {"an unknown root is read as already unwrapped",
       "condition",
       R"({"Conditions":{"Item":{"name":"inner"}},"Item":{"name":"outer"}})",
       {R"(condition_items {"condition_id":"m1","archive_id":"archive","item_name":"outer","display_name":null,)"
        R"("condition_type":"","operator":"","item_value":"","i18n_anchors":null,"seq":0})"}},
      {"a known root beside another key is not unwrapped",
       "condition",
       R"({"ConfigConcitons":{"Item":{"name":"inner"}},"Extra":1})",
       {}},
      {"an unknown model type writes nothing",
       "gateway",
       R"({"DeviceModeInfo":{"Description":{"DEV_NAME":"x"}}})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lists hold the records of one case, so what earlier cases sent has to be forgotten
    // first.
    pb.clearRequests();
    EXPECT_EQ(disassemble(c.type, c.content), c.want);
  }
}

// A model's content may come with its root element or without it. Both forms have to give the same
// records, whichever model type the root belongs to.
TEST_F(DisassembleTest, WrappedAndUnwrappedContentGiveTheSameRecords) {
  struct Case {
    // root is the single key that the second run puts around body.
    std::string type, root, body;
  } cases[] = {
      {"host", "DeviceModeInfo",
       R"({"Description":{"DEV_NAME":"面板"},"Common_Configuration":{"ConfigGroup":{"name":"g",
           "Item":{"name":"i"}}},"DeviceObjectNodes":{"DeviceClass":{"class":"c","Node":{"LoopAddr":1}}}})"},
      {"base_class", "DeviceObjects",
       R"({"DeviceClass":[{"name":"a","Attribute":{"name":"x"}},{"name":"b"}]})"},
      {"condition", "ConfigConcitons", R"({"Item":[{"name":"n"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    pb.clearRequests();
    auto unwrapped = disassemble(c.type, c.body);
    // Without this the second result would include the records of the first run.
    pb.clearRequests();
    auto wrapped = disassemble(c.type, R"({")" + c.root + R"(":)" + c.body + "}");
    // Two empty results would compare equal and prove nothing.
    EXPECT_FALSE(unwrapped.empty());
    // Parent ids differ between the runs; compare the records with ids numbered per run.
    ASSERT_EQ(wrapped.size(), unwrapped.size());
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
      // Cuts from each "#" up to the closing quote, so "device_nodes#4" becomes "device_nodes" and
      // the parent's collection is still compared. After a cut the closing quote stands at the
      // same index, so the search goes on one past it. The test bodies contain no "#" of their
      // own.
      auto strip = [](std::string s) {
        for (auto at = s.find('#'); at != std::string::npos; at = s.find('#', at + 1)) {
          auto end = s.find('"', at);
          s.erase(at, end - at);
        }
        return s;
      };
      EXPECT_EQ(strip(wrapped[i]), strip(unwrapped[i]));
    }
  }
}

// A model whose content was never set gives no requests, even with a known type.
TEST_F(DisassembleTest, NothingWithoutContent) {
  domain::DeviceModel m;
  m.ModelType = "host";
  EXPECT_TRUE(pocketbase::partRequests("m1", archiveId, m).empty());
}

// Each record names its parent in a relation: sent in the order given, one batch stores them
// all, and a record that cannot be written stores none of them.
TEST_F(DisassembleTest, OneBatchStoresAllPartsOrNone) {
  domain::DeviceModel m;
  m.ModelType = "host";
  // A single child may stand as an object instead of a one-element list, as DeviceClass, Node and
  // Item do here.
  m.ContentJSON = tree(R"({"Common_Configuration":{"ConfigGroup":[{"name":"a","Item":{"name":"i"}},
      {"name":"b","Item":{"name":"j"}}]},"DeviceObjectNodes":{"DeviceClass":{"Node":{
      "BaseClassSelect":{"BaseClass":"A"}}}}})");
  auto writes = pocketbase::partRequests("m1", archiveId, m);
  // Two groups, two items, one block, one node and one base-class reference.
  ASSERT_EQ(writes.size(), 7u);
  // Makes the next batch call answer 500, once; the retry below reaches the normal handling again.
  pb.answerNext(1, 500, "", "/api/batch");
  // Passed without a move, because the same requests are sent again after the failure.
  EXPECT_FALSE(client.Batch(ctx, writes).has_value());
  // Every collection the batch would have touched has to be empty, not just the last one.
  for (const char* c : {"device_config_groups", "device_config_items", "device_nodes_blocks",
                        "device_nodes", "device_node_baseclass_refs"})
    EXPECT_TRUE(pb.records(c).empty()) << c;
  ASSERT_TRUE(client.Batch(ctx, writes).has_value());
  EXPECT_EQ(pb.records("device_config_items").size(), 2u);
  EXPECT_EQ(pb.records("device_node_baseclass_refs").size(), 1u);
}

// A list counts by its first element alone: [1,"a"] gives an empty text and does not fall through
// to "a". Numbers, booleans and objects give their JSON text, objects with sorted keys and "<"
// escaped.
TEST(ModelDisassemblyValues, TextOfEveryKindOfValue) {
  struct Case {
    const char* json;
    std::string want;
  } cases[] = {
      {R"(null)", ""},   {R"("开关")", "开关"}, {R"(["开关","i18n_1"])", "开关"},
      {R"([])", ""},     {R"([1,"a"])", ""},    {R"(12)", "12"},
      {R"(2.5)", "2.5"}, {R"(true)", "true"},   {R"({"b":1,"a":"<"})", R"({"a":"\u003c","b":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(pocketbase::textOf(*platform::json::parse(c.json)), c.want);
  }
  bj::object element{{"k", "v"}};
  // A missing key reads like a null value, as an empty text.
  EXPECT_EQ(pocketbase::strOrFirst(element, "missing"), "");
  EXPECT_EQ(pocketbase::strOrFirst(element, "k"), "v");
}

}  // namespace
