// libFuzzer target: model-file reading, the JSON tree, text-field extraction and anchor
// application on arbitrary bytes. Besides the sanitizers' checks it asserts what must hold for
// every readable document:
// - the writer's output reads back, and a second rewrite changes nothing;
// - Parse, ExtractTextFromXML and ParseWithTextFields agree;
// - the tree of Parse serialises and reads back, and normalisation leaves it as it is;
// - anchors for every extracted field (paths unique) apply, and the result reads back.
// The same bytes, when they are JSON, go through Serialize and NormalizeI18nTree.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/json.h"
#include "internal/service/modelxml/errors.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/modelxml/model_parse.h"
#include "internal/service/modelxml/text_fields.h"
#include "internal/service/modelxml/xml_reader.h"
#include "internal/service/modelxml/xml_writer.h"

namespace {

void check(bool ok, const char* what, std::string_view detail = {}) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Deep equality without recursion (Boost.JSON's own operator== takes time quadratic in the
// depth of a tree).
bool sameJSON(const modelxml::bj::value& a, const modelxml::bj::value& b) {
  std::vector<std::pair<const modelxml::bj::value*, const modelxml::bj::value*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind()) return false;
    if (const auto* ox = x->if_object()) {
      const auto& oy = y->get_object();
      if (ox->size() != oy.size()) return false;
      for (const auto& kv : *ox) {
        const auto* other = oy.if_contains(kv.key());
        if (other == nullptr) return false;
        work.push_back({&kv.value(), other});
      }
    } else if (const auto* ax = x->if_array()) {
      const auto& ay = y->get_array();
      if (ax->size() != ay.size()) return false;
      for (std::size_t i = 0; i < ax->size(); ++i) work.push_back({&(*ax)[i], &ay[i]});
    } else if (*x != *y) {
      return false;
    }
  }
  return true;
}

modelxml::bj::value treeOf(const modelxml::node& root) {
  modelxml::bj::value tree;
  tree.emplace_object().emplace(root.Name, modelxml::ToJSON(root));
  return tree;
}

void rewriteIsStable(const modelxml::node& root) {
  const std::string once = modelxml::SerializeTree(root);
  auto reread = modelxml::parseXMLTree(once);
  check(reread.has_value(), "written document does not read back",
        reread ? once : reread.error().message() + "\n" + once);
  // The first rewrite may still change text (a CR from &#13; reads back as LF, a line break
  // in an attribute as a blank); from the second on nothing changes.
  const std::string twice = modelxml::SerializeTree(*reread);
  auto third = modelxml::parseXMLTree(twice);
  check(third.has_value(), "second rewrite does not read back", twice);
  check(modelxml::SerializeTree(*third) == twice, "rewrite is not stable", twice);
}

void treeRoundTrip(const modelxml::bj::value& tree) {
  auto xml = modelxml::Serialize(tree);
  check(xml.has_value(), "tree of a read document does not serialise",
        xml ? std::string() : xml.error().message());
  check(modelxml::parseXMLTree(*xml).has_value(), "serialised tree does not read back", *xml);
  check(sameJSON(modelxml::NormalizeI18nTree(tree), tree), "normalisation changed a tree");
}

void anchorsApply(std::string_view doc, const std::vector<modelxml::TextField>& fields) {
  std::vector<modelxml::AnchorMapping> mappings;
  std::set<std::string> paths;
  bool unique = true;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    unique = paths.insert(fields[i].Path).second && unique;
    mappings.push_back({fields[i].Path, "i18n_" + std::to_string(i + 1)});
  }
  auto applied = modelxml::ApplyAnchorsToXML(doc, mappings);
  // Two attributes alike after their prefixes were dropped share a path, and the later one
  // may hold no Chinese: only documents with distinct paths must take every anchor.
  if (unique) {
    check(applied.has_value(), "anchors of extracted fields do not apply",
          applied ? std::string() : applied.error().message());
  }
  if (applied) {
    check(modelxml::ExtractTextFromXML(*applied).has_value(), "anchored document unreadable",
          *applied);
  }
  auto unknown = modelxml::ApplyAnchorsToXML(doc, {{"/no/such/path", "i18n_1"}});
  check(!unknown && modelxml::isParseError(unknown.error()), "unknown path accepted");
}

void fuzzXML(std::string_view doc) {
  auto root = modelxml::parseXMLTree(doc);
  auto fields = modelxml::ExtractTextFromXML(doc);
  auto parsed = modelxml::Parse(doc);
  auto both = modelxml::ParseWithTextFields(doc);
  check(root.has_value() == fields.has_value(), "reader and extraction disagree");
  check(parsed.has_value() == both.has_value(), "Parse and ParseWithTextFields disagree");
  if (!parsed) {
    check(modelxml::isParseError(parsed.error()), "Parse failed without a ParseError");
    check(parsed.error().message() == both.error().message(), "different Parse errors");
  } else {
    check(both->TextFields.size() == fields->size(), "different text fields");
    treeRoundTrip(parsed->Tree);
  }
  if (!root) return;
  rewriteIsStable(*root);
  treeRoundTrip(treeOf(*root));
  anchorsApply(doc, *fields);
}

void fuzzJSON(std::string_view text) {
  auto tree = platform::json::parse(text);
  if (!tree) return;
  auto xml = modelxml::Serialize(*tree);
  if (!xml) check(modelxml::isSerializeError(xml.error()), "Serialize failed otherwise");
  check(sameJSON(modelxml::NormalizeI18nTree(*tree), *tree), "normalisation changed a JSON tree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzXML(input);
  fuzzJSON(input);
  return 0;
}
