// The part records of model files as the import stores them: parsed, normalised, then taken
// apart.

#include <gtest/gtest.h>

#include <map>

#include "internal/repository/pocketbase/model_disassembly.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/modelxml/model_parse.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

// Host file with repeated and single elements at each level: the first group has two items and the
// second one, the first class has two nodes and the second one. Texts in the form [text,anchor]
// stand beside plain ones, so both readings are covered. The indexes used in the Host test follow
// the order of the elements here.
constexpr const char* kHost = R"(<?xml version="1.0" encoding="utf-8"?>
<DeviceModeInfo>
  <Description>
    <DEV_NAME>[智能主机,i18n_3]</DEV_NAME>
    <DEV_BRAND>[华居,i18n_4]</DEV_BRAND>
    <DEV_PROTOCOL>RS485</DEV_PROTOCOL>
    <DEV_INTERFACE>COM1</DEV_INTERFACE>
    <DEV_BASIC_CLASS_FILENAME>base.xml</DEV_BASIC_CLASS_FILENAME>
  </Description>
  <Common_Configuration>
    <ConfigGroup>
      <name>通讯</name>
      <displayName>[通讯设置,i18n_10]</displayName>
      <Item><name>波特率</name><value>9600</value></Item>
      <Item><name>校验</name><value>无</value></Item>
    </ConfigGroup>
    <ConfigGroup>
      <name>时间</name>
      <Item><name>时区</name><value>8</value></Item>
    </ConfigGroup>
  </Common_Configuration>
  <DeviceObjectNodes>
    <DeviceClass>
      <class>Light</class>
      <Node>
        <DefaultAliasName>[床头灯,i18n_11]</DefaultAliasName>
        <LoopAddr>3</LoopAddr>
        <DefaultClass>Dimmer</DefaultClass>
        <BaseClassSelect><BaseClass>Dimmer</BaseClass><BaseClass>Switch</BaseClass></BaseClassSelect>
      </Node>
      <Node>
        <DefaultAliasName>廊灯</DefaultAliasName>
        <LoopAddr>4</LoopAddr>
        <BaseClassSelect><BaseClass>Switch</BaseClass></BaseClassSelect>
      </Node>
    </DeviceClass>
    <DeviceClass>
      <class>Curtain</class>
      <Node><LoopAddr>1</LoopAddr></Node>
    </DeviceClass>
  </DeviceObjectNodes>
</DeviceModeInfo>
)";

// Has the same root element as the host file but is expected to parse as a peripheral, so the root
// alone does not settle the type. It has no configuration groups and its node selects no base
// class.
constexpr const char* kPeripheral = R"(<DeviceModeInfo>
  <Description><DEV_NAME>温控面板</DEV_NAME><DEV_INTERFACE>RS485</DEV_INTERFACE></Description>
  <DeviceObjectNodes>
    <DeviceClass><class>Thermostat</class><Node><LoopAddr>1</LoopAddr></Node></DeviceClass>
  </DeviceObjectNodes>
</DeviceModeInfo>
)";

// The first class has a description in an attribute and another in an element, with different
// texts, so the test can tell which one is stored.
constexpr const char* kBaseClass = R"(<DeviceObjects>
  <DeviceClass Desc="[灯光,i18n_20]">
    <name>Light</name>
    <Description>灯光回路</Description>
    <Attribute><name>level</name><displayName>[亮度,i18n_21]</displayName><dataType>int</dataType><defaultValue>0</defaultValue></Attribute>
    <Attribute><name>power</name><dataType>bool</dataType></Attribute>
    <Event><name>Changed</name><displayName>变化</displayName></Event>
    <Method>
      <name>SetLevel</name><returnType>void</returnType>
      <Param><name>[亮度,i18n_21]</name><dataType>int</dataType><defaultValue>100</defaultValue></Param>
      <Param><name>fade</name><dataType>int</dataType></Param>
    </Method>
    <Method><name>Toggle</name></Method>
  </DeviceClass>
  <DeviceClass Desc="空调">
    <name>Hvac</name>
    <Attribute><name>mode</name></Attribute>
  </DeviceClass>
</DeviceObjects>
)";

// The two Item elements are the parts that become records; the group element before them and the
// empty element after them write nothing.
constexpr const char* kCondition = R"(<ConfigConcitons>
  <CondictionGroup Desc="时间条件"/>
  <Item><name>[白天,i18n_30]</name><displayName>[白天时段,i18n_31]</displayName><type>time</type><operator>between</operator><value>06:00-18:00</value></Item>
  <Item><name>夜间</name><type>time</type><operator>between</operator><value>18:00-06:00</value></Item>
  <ExecludeMode/>
</ConfigConcitons>
)";

class ModelFilesTest : public ::testing::Test {
 protected:
  // Parses and normalises the file as the import does, then writes its parts; the number of
  // records per collection.
  std::map<std::string, std::size_t> disassemble(const char* xml, std::string_view wantType) {
    auto parsed = modelxml::Parse(xml);
    EXPECT_TRUE(parsed.has_value()) << parsed.error().message();
    // The failure is already reported; an empty map also fails the count comparison of the caller,
    // and the missing result is not read.
    if (!parsed) return {};
    EXPECT_EQ(parsed->ModelType, wantType);
    domain::DeviceModel m;
    m.ModelType = parsed->ModelType;
    // Normalising turns a text such as "[智能主机,i18n_3]" into the list ["智能主机","i18n_3"]. Without
    // this step the brackets would stay in the stored names and no anchor would be found.
    m.ContentJSON = modelxml::NormalizeI18nTree(parsed->Tree).as_object();
    // The parts hold a relation to this archive record, so it has to exist before the first batch.
    const std::string archiveId =
        std::string(pb.seed("published_xmls", {{"model_id", "m1"}}).at("id").as_string());
    auto writes = pocketbase::partRequests("m1", archiveId, m);
    std::map<std::string, std::size_t> counts;
    for (const auto& w : writes) {
      EXPECT_EQ(w.at("method"), "POST");
      const std::string url(w.at("url").as_string());
      // Cuts the collection name out of the address: "/api/collections/" is 17 characters long and
      // "/records" is 8. For "/api/collections/device_nodes/records", 37 characters, that leaves
      // 12 from position 17, "device_nodes".
      ++counts[url.substr(17, url.size() - 17 - 8)];
    }
    // In order, in batches as large as the server takes: every parent is stored first.
    const auto chunk = static_cast<std::size_t>(pocketbase::kBatchMaxRequests);
    // The end of a slice is held to the size of the list, so the last one may be shorter: with 14
    // requests and a limit of 10 the slices would be 0 to 10 and 10 to 14. A child may land in a
    // later batch than its parent, but not in an earlier one.
    for (std::size_t at = 0; at < writes.size(); at += chunk) {
      bj::array part(
          writes.begin() + static_cast<std::ptrdiff_t>(at),
          writes.begin() + static_cast<std::ptrdiff_t>(std::min(writes.size(), at + chunk)));
      EXPECT_TRUE(client.Batch(ctx, std::move(part)).has_value());
    }
    // Counted from the requests, not from the store; the tests read the stored records through
    // only().
    return counts;
  }

  // The i-th record of a collection in stored order. An index past the end fails the test and
  // gives an empty object, on which operator[] yields null, so the comparisons that follow fail
  // too.
  bj::object only(const std::string& collection, std::size_t i) {
    auto records = pb.records(collection);
    EXPECT_GT(records.size(), i);
    return records.size() > i ? records[i] : bj::object{};
  }

  // First of the members, since the client is built from its address and token.
  support::PocketBaseStandIn pb;
  pocketbase::Client client{pb.url(), pb.superuserToken()};
  platform::Context ctx;
};

TEST_F(ModelFilesTest, Host) {
  auto counts = disassemble(kHost, "host");
  // Comparing the whole map also rules out records in a collection that is not listed. The three
  // items are two from the first group and one from the second; the three references are two from
  // the first node and one from the second.
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"device_model_descriptions", 1},
                                                        {"device_config_groups", 2},
                                                        {"device_config_items", 3},
                                                        {"device_nodes_blocks", 2},
                                                        {"device_nodes", 3},
                                                        {"device_node_baseclass_refs", 3}}));
  auto d = only("device_model_descriptions", 0);
  EXPECT_EQ(d["name"], bj::value("智能主机"));
  EXPECT_EQ(d["brand"], bj::value("华居"));
  EXPECT_EQ(d["protocol"], bj::value("RS485"));
  EXPECT_EQ(d["dev_interface"], bj::value("COM1"));
  // Columns without an anchor, here protocol and dev_interface, are absent. The order of keys does
  // not matter when objects are compared.
  EXPECT_EQ(d["i18n_anchors"], bj::value(bj::object{{"brand", "i18n_4"}, {"name", "i18n_3"}}));
  // The description column keeps the whole element, with the pair intact, while the name column
  // above holds just its text.
  EXPECT_EQ(d["description"].at("DEV_NAME"), bj::value(bj::array{"智能主机", "i18n_3"}));

  auto group = only("device_config_groups", 0);
  EXPECT_EQ(group["display_name"], bj::value(bj::array{"通讯设置", "i18n_10"}));
  auto item = only("device_config_items", 1);
  // Compared with the id of the stored group, which shows that the relation points to a real
  // record.
  EXPECT_EQ(item["group_id"], group["id"]);
  EXPECT_EQ(item["item_value"], bj::value("无"));
  EXPECT_EQ(item["seq"], bj::value(1));
  // The third item is the first one of the second group, so its parent has to change with it.
  EXPECT_EQ(only("device_config_items", 2)["group_id"], only("device_config_groups", 1)["id"]);

  // Values read from XML are texts: the loop address is not a number and reads as 0.
  auto node = only("device_nodes", 0);
  EXPECT_EQ(node["loop_addr"], bj::value(0));
  EXPECT_EQ(node["i18n_anchors"], bj::value(bj::object{{"default_alias_name", "i18n_11"}}));
  // The second node has a plain name, and with nothing to anchor the column is null, not an empty
  // object.
  EXPECT_EQ(only("device_nodes", 1)["i18n_anchors"], bj::value(nullptr));
  // The third node is the only one of the second class and has to hang from the second block.
  EXPECT_EQ(only("device_nodes", 2)["block_id"], only("device_nodes_blocks", 1)["id"]);
  auto ref = only("device_node_baseclass_refs", 1);
  EXPECT_EQ(ref["base_class_name"], bj::value("Switch"));
  // seq counts within the parent: Switch is the second reference of the first node.
  EXPECT_EQ(ref["seq"], bj::value(1));
  EXPECT_EQ(ref["node_id"], node["id"]);
}

TEST_F(ModelFilesTest, Peripheral) {
  auto counts = disassemble(kPeripheral, "peripheral");
  // Collections without records do not appear in the map at all, so the missing configuration and
  // base-class references show as absent keys, not as zeros.
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"device_model_descriptions", 1},
                                                        {"device_nodes_blocks", 1},
                                                        {"device_nodes", 1}}));
  // The device name carries no anchor here.
  EXPECT_EQ(only("device_model_descriptions", 0)["i18n_anchors"], bj::value(nullptr));
  EXPECT_EQ(only("device_nodes_blocks", 0)["device_class"], bj::value("Thermostat"));
}

TEST_F(ModelFilesTest, BaseClass) {
  auto counts = disassemble(kBaseClass, "base_class");
  // Attributes and methods are counted over both classes: level and power belong to Light, mode to
  // Hvac.
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"base_class_devices", 2},
                                                        {"base_class_attributes", 3},
                                                        {"base_class_events", 1},
                                                        {"base_class_methods", 2},
                                                        {"base_class_method_params", 2}}));
  auto device = only("base_class_devices", 0);
  EXPECT_EQ(device["device_name"], bj::value("Light"));
  // Comes from the Description element; the Desc attribute of the same class says "灯光".
  EXPECT_EQ(device["description"], bj::value("灯光回路"));
  EXPECT_EQ(device["base_class_id"], bj::value("m1"));
  auto attr = only("base_class_attributes", 0);
  EXPECT_EQ(attr["display_name"], bj::value(bj::array{"亮度", "i18n_21"}));
  EXPECT_EQ(attr["default_value"], bj::value("0"));
  // The third attribute belongs to the second class.
  EXPECT_EQ(only("base_class_attributes", 2)["device_id"], only("base_class_devices", 1)["id"]);
  auto param = only("base_class_method_params", 0);
  EXPECT_EQ(param["param_name"], bj::value("亮度"));
  // A parameter's name is stored as plain text, so its anchor is kept in this separate column. The
  // display name of an attribute, checked above, keeps the pair itself.
  EXPECT_EQ(param["i18n_anchors"], bj::value(bj::object{{"param_name", "i18n_21"}}));
  EXPECT_EQ(param["method_id"], only("base_class_methods", 0)["id"]);
  // Positions start at 0 within the method: fade follows the first parameter.
  EXPECT_EQ(only("base_class_method_params", 1)["seq"], bj::value(1));
  EXPECT_EQ(only("base_class_methods", 1)["seq"], bj::value(1));
}

TEST_F(ModelFilesTest, Condition) {
  auto counts = disassemble(kCondition, "condition");
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"condition_items", 2}}));
  auto item = only("condition_items", 0);
  EXPECT_EQ(item["item_name"], bj::value("白天"));
  EXPECT_EQ(item["condition_type"], bj::value("time"));
  EXPECT_EQ(item["operator"], bj::value("between"));
  EXPECT_EQ(item["item_value"], bj::value("06:00-18:00"));
  // Both texts of the item are pairs, so each has its own entry under its column name.
  EXPECT_EQ(item["i18n_anchors"],
            bj::value(bj::object{{"display_name", "i18n_31"}, {"item_name", "i18n_30"}}));
  EXPECT_EQ(only("condition_items", 1)["seq"], bj::value(1));
}

}  // namespace
