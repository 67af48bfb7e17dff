/*
 * Turns the XML of a model into a JSON tree with one root key, decides the model's type from that
 * tree, checks it and gathers its metadata. The steps run in that order because the type found
 * first selects both the structural check and the place the name is read from. Both entry points
 * share them through parseRoot, and the first step that fails ends the run with its error.
 */
#include "internal/service/modelxml/model_parse.h"

#include <optional>

#include "internal/service/modelxml/errors.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/modelxml/xml_reader.h"

namespace modelxml {

namespace {

// The root's name and object; a tree from Parse has exactly one key.
struct Root {
  // A view of the key inside the tree, so a Root must not outlive that tree or a change to it.
  std::string_view name;
  const bj::object* object = nullptr;  // null when the root value is not an object
};

Root rootOf(const bj::object& tree) {
  if (tree.empty()) return {};
  const auto& first = *tree.begin();
  return {first.key(), first.value().if_object()};
}

const bj::value* member(const bj::object* obj, std::string_view key) {
  return obj == nullptr ? nullptr : obj->if_contains(key);
}

// Asks only for the key, not for content: ToJSON turns an empty element into an empty object, so
// an empty DEV_INTERFACE counts as held.
bool holds(const bj::object* obj, std::string_view key) {
  return member(obj, key) != nullptr;
}

// Null also when the element is repeated, since ToJSON then stores a list: two Description
// elements read as no Description at all.
const bj::object* objectAt(const bj::object* obj, std::string_view key) {
  const bj::value* v = member(obj, key);
  return v == nullptr ? nullptr : v->if_object();
}

}  // namespace

std::string textValue(const bj::value* v) {
  if (v == nullptr) return {};
  if (const bj::string* s = v->if_string()) return std::string(*s);
  if (const bj::array* a = v->if_array(); a != nullptr && !a->empty()) {
    // Anchored pairs and lists of repeated elements both arrive here: ["Pump", "i18n_3"] gives
    // "Pump", while a list that starts with an object falls through to the empty string.
    if (const bj::string* s = a->front().if_string()) return std::string(*s);
  }
  return {};
}

platform::Result<ModelType> detectModelType(const bj::object& tree) {
  const Root root = rootOf(tree);
  if (root.name == "DeviceModeInfo") {
    const bj::object* description = objectAt(root.object, "Description");
    // The host fields are tested first, so a Description that also holds DEV_INTERFACE is still a
    // host.
    if (holds(description, "DEV_BASIC_CLASS_FILENAME") ||
        holds(description, "DEV_CONDICTION_FILENAME")) {
      return ModelTypeHost;
    }
    if (holds(description, "DEV_INTERFACE")) return ModelTypePeripheral;
    return std::unexpected(parseError("DeviceModeInfo",
                                      "无法识别模型类型，缺少DEV_BASIC_CLASS_FILENAME/"
                                      "DEV_CONDICTION_FILENAME/DEV_INTERFACE引用字段"));
  }
  if (root.name == "ConfigConcitons") return ModelTypeCondition;
  if (root.name == "DeviceObjects") return ModelTypeBaseClass;
  return std::unexpected(parseError("", "无法识别模型类型，根元素非法"));
}

platform::Status validateStructure(const ModelType& type, const bj::object& tree) {
  const bj::object* root = rootOf(tree).object;
  if (type == ModelTypeCondition) {
    if (!holds(root, "CondictionGroup") && !holds(root, "ExecludeMode")) {
      return std::unexpected(
          parseError("ConfigConcitons", "条件模型缺少CondictionGroup和ExecludeMode"));
    }
  } else if (type == ModelTypeBaseClass) {
    const bj::value* classes = member(root, "DeviceClass");
    if (classes == nullptr || !classes->is_array() || classes->get_array().empty()) {
      return std::unexpected(parseError("DeviceObjects", "基类模型缺少DeviceClass定义"));
    }
  } else if (type == ModelTypeHost || type == ModelTypePeripheral) {
    if (!holds(root, "DeviceObjectNodes")) {
      return std::unexpected(parseError("DeviceModeInfo", "模型缺少DeviceObjectNodes节点"));
    }
  }
  return {};
}

bj::object detectMeta(const ModelType& type, const bj::object& tree) {
  const bj::object* root = rootOf(tree).object;
  std::string name;
  std::string interfaceName;
  std::optional<std::string> brand;
  if (type == ModelTypeCondition) {
    // Only a single CondictionGroup names the model.
    if (const bj::object* group = objectAt(root, "CondictionGroup")) {
      name = textValue(group->if_contains("@Desc"));
    }
  } else if (type == ModelTypeBaseClass) {
    const bj::value* classes = member(root, "DeviceClass");
    if (classes != nullptr && classes->is_array() && !classes->get_array().empty()) {
      if (const bj::object* first = classes->get_array().front().if_object()) {
        name = textValue(first->if_contains("@Desc"));
      }
    }
  } else if (type == ModelTypeHost || type == ModelTypePeripheral) {
    if (const bj::object* description = objectAt(root, "Description")) {
      if (const bj::value* v = description->if_contains("DEV_NAME")) name = textValue(v);
      if (const bj::value* v = description->if_contains("DEV_BRAND")) brand = textValue(v);
      if (const bj::value* v = description->if_contains("DEV_INTERFACE"))
        interfaceName = textValue(v);
    }
  }
  bj::object meta;
  meta.emplace("modelType", type);
  meta.emplace("name", name);
  meta.emplace("protocol", "");
  meta.emplace("interface", interfaceName);
  // An empty DEV_BRAND element still sets the optional, so the key is written with an empty
  // string; without the element there is no key.
  if (brand) meta.emplace("brand", *brand);
  return meta;
}

namespace {

// The steps of Parse after the document was read.
platform::Result<ParseResult> parseRoot(const node& root) {
  bj::value value = ToJSON(root);
  // A root with only text became a string or a pair and stops here. A wholly empty root is an
  // empty object and goes on: an empty DeviceObjects is typed as a base class, then fails
  // validateStructure for want of DeviceClass.
  if (!value.is_object()) return std::unexpected(parseError("", "根元素必须为对象"));
  ParseResult result;
  bj::object& tree = result.Tree.emplace_object();
  tree.emplace(root.Name, std::move(value));
  auto type = detectModelType(tree);
  if (!type) return std::unexpected(type.error());
  if (auto valid = validateStructure(*type, tree); !valid) return std::unexpected(valid.error());
  result.Meta = detectMeta(*type, tree);
  // Moved last, since the check and the metadata above still read the type.
  result.ModelType = std::move(*type);
  return result;
}

}  // namespace

platform::Result<ParseResult> Parse(std::string_view xml, std::size_t maxDepth) {
  auto root = readTree(xml, maxDepth);
  if (!root) return std::unexpected(root.error());
  return parseRoot(*root);
}

platform::Result<ParsedModel> ParseWithTextFields(std::string_view xml, std::size_t maxDepth) {
  auto root = readTree(xml, maxDepth);
  if (!root) return std::unexpected(root.error());
  auto parsed = parseRoot(*root);
  if (!parsed) return std::unexpected(parsed.error());
  // parseRoot only reads the nodes, so the same tree still serves the text fields, which are
  // collected once the checks have passed.
  return ParsedModel{std::move(*parsed), collectTextFields(*root)};
}

}  // namespace modelxml
