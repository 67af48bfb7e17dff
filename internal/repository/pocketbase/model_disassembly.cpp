/*
 * Flattens a model's content tree into an ordered list of create requests; sending them is left to
 * the caller. partRequests strips a wrapping root, picks a walk by model type, and the walker
 * appends a request for each element it accepts. Record ids are made during the walk, so that a
 * child can name its parent before either exists on the server. The reading helpers even out the
 * tree's loose shapes: an entry may stand alone or in a list, and a text may stand alone or head a
 * list.
 */
#include "internal/repository/pocketbase/model_disassembly.h"

#include "internal/repository/pocketbase/known_roots.h"
#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

using AnchorPairs = std::vector<std::pair<std::string_view, std::string_view>>;

// The pointer leads into the element itself and holds only while the tree is alive and unchanged.
// nullptr means the key is absent; a key whose value is null gives a pointer to that null value.
const bj::value* find(const bj::object& element, std::string_view key) {
  auto it = element.find(key);
  return it == element.end() ? nullptr : &it->value();
}

// A missing key and a value that is not an object both give nullptr, so callers skip the two with
// one test. A list of objects is not looked into.
const bj::object* objectAt(const bj::object& element, std::string_view key) {
  const bj::value* v = find(element, key);
  return v ? v->if_object() : nullptr;
}

// The value exactly as it stands in the tree (objects with their keys sorted, as every
// free-form value is written); null when missing.
bj::value rawOf(const bj::object& element, std::string_view key) {
  // Lists are kept whole here, unlike in strOrFirst: for ["Lamp", "i18n_lamp"] this gives the list
  // and strOrFirst gives "Lamp".
  const bj::value* v = find(element, key);
  return v ? platform::json::sortedKeys(*v) : bj::value(nullptr);
}

// Walks one model's content, planning the create of each part record as it is met.
class modelDisassembler {
 public:
  // Both ids are held as references, so the caller's strings must outlive the walker; a temporary
  // string passed here would dangle.
  modelDisassembler(const std::string& modelId, const std::string& archiveId)
      : modelId_(modelId), archiveId_(archiveId) {}

  // Moves the collected requests out, so call it once, after the walk is finished.
  bj::array take() { return std::move(requests_); }

  // The three sections are independent: one that is missing or not an object adds no records and
  // does not stop the others.
  void disassembleDeviceModel(const bj::object& root) {
    if (const bj::object* description = objectAt(root, "Description"))
      writeDescription(*description);
    if (const bj::object* common = objectAt(root, "Common_Configuration"))
      disassembleConfigGroups(*common);
    if (const bj::object* nodes = objectAt(root, "DeviceObjectNodes")) disassembleNodes(*nodes);
  }

  void disassembleBaseClass(const bj::object& root) {
    auto devices = entriesOf(root, "DeviceClass");
    // seq is the entry's position in the source, not a count of records written. With an object, a
    // plain string and an object, the records get seq 0 and 2, since the string is skipped but
    // still counted.
    for (std::size_t seq = 0; seq < devices.size(); ++seq) {
      const bj::object* device = devices[seq]->if_object();
      if (!device) continue;
      // The device is planned before its attributes, events and methods: they need its id, and its
      // request must stand ahead of theirs.
      auto deviceId = create("base_class_devices", {{"base_class_id", modelId_},
                                                    {"archive_id", archiveId_},
                                                    {"device_name", strOrFirst(*device, "name")},
                                                    {"description", rawOf(*device, "Description")},
                                                    {"seq", seq}});
      writeAttributes(*device, deviceId);
      writeEvents(*device, deviceId);
      writeMethods(*device, deviceId);
    }
  }

  void disassembleConditionModel(const bj::object& root) {
    auto items = entriesOf(root, "Item");
    for (std::size_t seq = 0; seq < items.size(); ++seq) {
      const bj::object* item = items[seq]->if_object();
      if (!item) continue;
      // Nothing hangs below an item, so the returned id is dropped. A display name ["On",
      // "i18n_on"] is stored whole in display_name, and its second element again in i18n_anchors
      // under the key "display_name".
      create("condition_items",
             {{"condition_id", modelId_},
              {"archive_id", archiveId_},
              {"item_name", strOrFirst(*item, "name")},
              {"display_name", rawOf(*item, "displayName")},
              {"condition_type", strOrFirst(*item, "type")},
              {"operator", strOrFirst(*item, "operator")},
              {"item_value", strOrFirst(*item, "value")},
              {"i18n_anchors",
               i18nAnchorsOf(*item, {{"name", "item_name"}, {"displayName", "display_name"}})},
              {"seq", seq}});
    }
  }

 private:
  // Plans the create of one record under a new id, which the records below it name; the id.
  std::string create(std::string_view collection, bj::object fields) {
    // The new id goes into the fields as well as back to the caller, so the record is stored under
    // the same id its children name. The walk relies on this to link levels without waiting for an
    // answer.
    std::string id = newRecordId();
    fields["id"] = id;
    requests_.push_back(batchRequest("POST", recordsPath(collection), std::move(fields)));
    return id;
  }

  // Four entries get fields of their own as plain text, and the whole description is stored beside
  // them, so entries without a field are kept too. A model has at most one description, hence the
  // fixed seq of 0.
  void writeDescription(const bj::object& d) {
    create("device_model_descriptions",
           {{"model_id", modelId_},
            {"archive_id", archiveId_},
            {"name", strOrFirst(d, "DEV_NAME")},
            {"brand", strOrFirst(d, "DEV_BRAND")},
            {"protocol", strOrFirst(d, "DEV_PROTOCOL")},
            {"dev_interface", strOrFirst(d, "DEV_INTERFACE")},
            {"description", platform::json::sortedKeys(d)},
            {"i18n_anchors", i18nAnchorsOf(d, {{"DEV_NAME", "name"},
                                               {"DEV_BRAND", "brand"},
                                               {"DEV_PROTOCOL", "protocol"},
                                               {"DEV_INTERFACE", "dev_interface"}})},
            {"seq", 0}});
  }

  void disassembleConfigGroups(const bj::object& common) {
    auto groups = entriesOf(common, "ConfigGroup");
    for (std::size_t seq = 0; seq < groups.size(); ++seq) {
      const bj::object* group = groups[seq]->if_object();
      if (!group) continue;
      auto groupId = create("device_config_groups", {{"model_id", modelId_},
                                                     {"archive_id", archiveId_},
                                                     {"group_name", strOrFirst(*group, "name")},
                                                     {"display_name", rawOf(*group, "displayName")},
                                                     {"seq", seq}});
      // Items are numbered from 0 again in each group, so an item's seq gives its place only
      // together with group_id.
      auto items = entriesOf(*group, "Item");
      for (std::size_t i = 0; i < items.size(); ++i) {
        const bj::object* item = items[i]->if_object();
        if (!item) continue;
        create("device_config_items", {{"group_id", groupId},
                                       {"item_name", strOrFirst(*item, "name")},
                                       {"display_name", rawOf(*item, "displayName")},
                                       {"item_value", strOrFirst(*item, "value")},
                                       {"seq", i}});
      }
    }
  }

  void disassembleNodes(const bj::object& nodesRoot) {
    auto blocks = entriesOf(nodesRoot, "DeviceClass");
    for (std::size_t seq = 0; seq < blocks.size(); ++seq) {
      const bj::object* block = blocks[seq]->if_object();
      if (!block) continue;
      // The block's id is needed by each of its nodes, so its request is planned first even when
      // the block turns out to have no nodes.
      auto blockId = create("device_nodes_blocks", {{"model_id", modelId_},
                                                    {"archive_id", archiveId_},
                                                    {"device_class", strOrFirst(*block, "class")},
                                                    {"seq", seq}});
      auto nodes = entriesOf(*block, "Node");
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        const bj::object* node = nodes[i]->if_object();
        // A skipped entry still uses up its index, so seq stays the node's position within its
        // block.
        if (node) writeNode(*node, blockId, i);
      }
    }
  }

  void writeNode(const bj::object& node, const std::string& blockId, std::size_t seq) {
    // The node's own record is planned before its references are looked at, because they name its
    // id; the alias and description keep their full shape, while the class is reduced to text.
    auto nodeId =
        create("device_nodes",
               {{"block_id", blockId},
                {"default_alias_name", rawOf(node, "DefaultAliasName")},
                {"loop_addr", intVal(node, "LoopAddr")},
                {"default_class", strOrFirst(node, "DefaultClass")},
                {"description", rawOf(node, "Description")},
                {"i18n_anchors", i18nAnchorsOf(node, {{"DefaultAliasName", "default_alias_name"},
                                                      {"DefaultClass", "default_class"},
                                                      {"Description", "description"}})},
                {"seq", seq}});
    const bj::object* select = objectAt(node, "BaseClassSelect");
    // A node without a selection object is complete at this point and simply has no references.
    if (!select) return;
    // References are written for every entry, plain names included.
    auto refs = entriesOf(*select, "BaseClass");
    // No entry is skipped in this loop, so seq has no gaps. The name is whatever textOf makes of
    // the entry: "Lamp" stays "Lamp", a null inside the list becomes "", and an object becomes its
    // JSON text.
    for (std::size_t i = 0; i < refs.size(); ++i) {
      create("device_node_baseclass_refs",
             {{"node_id", nodeId}, {"base_class_name", textOf(*refs[i])}, {"seq", i}});
    }
  }

  void writeAttributes(const bj::object& device, const std::string& deviceId) {
    auto attrs = entriesOf(device, "Attribute");
    for (std::size_t seq = 0; seq < attrs.size(); ++seq) {
      const bj::object* attr = attrs[seq]->if_object();
      if (!attr) continue;
      // Attributes are leaves of the tree, so the id that create returns is not needed.
      create("base_class_attributes", {{"device_id", deviceId},
                                       {"attr_name", strOrFirst(*attr, "name")},
                                       {"display_name", rawOf(*attr, "displayName")},
                                       {"data_type", strOrFirst(*attr, "dataType")},
                                       {"default_value", strOrFirst(*attr, "defaultValue")},
                                       {"seq", seq}});
    }
  }

  void writeEvents(const bj::object& device, const std::string& deviceId) {
    auto events = entriesOf(device, "Event");
    for (std::size_t seq = 0; seq < events.size(); ++seq) {
      const bj::object* event = events[seq]->if_object();
      if (!event) continue;
      create("base_class_events", {{"device_id", deviceId},
                                   {"event_name", strOrFirst(*event, "name")},
                                   {"display_name", rawOf(*event, "displayName")},
                                   {"description", rawOf(*event, "Description")},
                                   {"seq", seq}});
    }
  }

  void writeMethods(const bj::object& device, const std::string& deviceId) {
    auto methods = entriesOf(device, "Method");
    for (std::size_t seq = 0; seq < methods.size(); ++seq) {
      const bj::object* method = methods[seq]->if_object();
      if (!method) continue;
      // The method's id is kept for its parameters, which name the method and not the device.
      auto methodId =
          create("base_class_methods", {{"device_id", deviceId},
                                        {"method_name", strOrFirst(*method, "name")},
                                        {"display_name", rawOf(*method, "displayName")},
                                        {"return_type", strOrFirst(*method, "returnType")},
                                        {"seq", seq}});
      // Parameters are planned right after their method and before the next one, which keeps the
      // parent ahead of its children; their seq starts at 0 for each method.
      auto params = entriesOf(*method, "Param");
      for (std::size_t i = 0; i < params.size(); ++i) {
        const bj::object* param = params[i]->if_object();
        if (!param) continue;
        create("base_class_method_params",
               {{"method_id", methodId},
                {"param_name", strOrFirst(*param, "name")},
                {"data_type", strOrFirst(*param, "dataType")},
                {"default_value", strOrFirst(*param, "defaultValue")},
                {"i18n_anchors", i18nAnchorsOf(*param, {{"name", "param_name"}})},
                {"seq", i}});
      }
    }
  }

  const std::string& modelId_;
  const std::string& archiveId_;
  bj::array requests_;
};

}  // namespace

// The result refers into content, so content must outlive it. {"DeviceObjects": {...}} gives the
// inner object, but with a second key beside it the outer object is returned.
const bj::object& unwrapRoot(const bj::object& content) {
  // This test also covers an empty object, whose begin() must not be dereferenced below.
  if (content.size() != 1) return content;
  const auto& only = *content.begin();
  if (!isKnownRoot(only.key()) || !only.value().is_object()) return content;
  return only.value().get_object();
}

// The pointers lead into the element and hold only while it is alive and unchanged. None of them
// is null, but one may point to a JSON null, as nulls inside a list are kept as entries.
std::vector<const bj::value*> entriesOf(const bj::object& element, std::string_view key) {
  const bj::value* v = find(element, key);
  if (!v || v->is_null()) return {};
  if (!v->is_array()) return {v};
  std::vector<const bj::value*> out;
  out.reserve(v->get_array().size());
  // entry must be a reference: the address of a copy would dangle once the loop moves on.
  for (const auto& entry : v->get_array()) out.push_back(&entry);
  return out;
}

// For example, ["Lamp", 5] gives "Lamp", [5, "Lamp"] gives "" and the number 5 gives "5".
std::string textOf(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null:
      return "";
    case bj::kind::string:
      return std::string(v.get_string());
    case bj::kind::array: {
      const auto& list = v.get_array();
      if (!list.empty() && list[0].is_string()) return std::string(list[0].get_string());
      return "";
    }
    default:
      // Sorting the keys gives objects with the same content the same text. A value that cannot be
      // written as JSON ends up as "".
      return platform::json::toText(platform::json::sortedKeys(v)).value_or("");
  }
}

std::string strOrFirst(const bj::object& element, std::string_view key) {
  const bj::value* v = find(element, key);
  return v ? textOf(*v) : "";
}

bj::value i18nAnchorsOf(const bj::object& element, const AnchorPairs& pairs) {
  bj::object anchors;
  for (const auto& [source, target] : pairs) {
    const bj::value* v = find(element, source);
    const bj::array* list = v ? v->if_array() : nullptr;
    // The length is checked first because the second element is read below without a further test.
    if (!list || list->size() < 2) continue;
    bool allStrings = true;
    // One element that is not a string rules out the whole list: ["Lamp", "i18n_lamp", 3] gives no
    // anchor.
    for (const auto& e : *list) allStrings = allStrings && e.is_string();
    if (!allStrings || !(*list)[1].get_string().starts_with("i18n_")) continue;
    // The key is the stored field's name, not the source key, so DEV_NAME with ["Lamp",
    // "i18n_lamp"] becomes {"name": "i18n_lamp"}.
    anchors[target] = (*list)[1];
  }
  if (anchors.empty()) return nullptr;
  return anchors;
}

bj::array partRequests(const std::string& modelId, const std::string& archiveId,
                       const domain::DeviceModel& model) {
  // Must come before the next line, which dereferences the optional content.
  if (!model.ContentJSON) return {};
  const bj::object& root = unwrapRoot(*model.ContentJSON);
  modelDisassembler walk(modelId, archiveId);
  const std::string& type = model.ModelType;
  // Host and peripheral models share one layout and one walk. A type that matches no branch leaves
  // the walker untouched, so take() returns an empty array.
  if (type == domain::kModelTypeHost || type == domain::kModelTypePeripheral) {
    walk.disassembleDeviceModel(root);
  } else if (type == domain::kModelTypeBaseClass) {
    walk.disassembleBaseClass(root);
  } else if (type == domain::kModelTypeCondition) {
    walk.disassembleConditionModel(root);
  }
  return walk.take();
}

}  // namespace pocketbase
