#include <vector>

#include "internal/service/modelxml/json_tree.h"

namespace modelxml {

bj::value normalizeValue(const bj::value& v) {
  // A copy built level by level: each container is sized first, then its slots are queued.
  struct Work {
    const bj::value* source;
    bj::value* target;
  };
  bj::value result;
  std::vector<Work> work{{&v, &result}};
  while (!work.empty()) {
    const Work item = work.back();
    work.pop_back();
    const bj::value& source = *item.source;
    if (const bj::object* obj = source.if_object()) {
      bj::object& out = item.target->emplace_object();
      out.reserve(obj->size());
      for (const auto& kv : *obj) out.emplace(kv.key(), nullptr);
      // Keys of a JSON object are unique, so the copy lines up with the source.
      auto target = out.begin();
      for (const auto& kv : *obj) work.push_back({&kv.value(), &(target++)->value()});
    } else if (const bj::array* list = source.if_array()) {
      if (!list->empty() && isStringList(*list)) {
        *item.target = *list;  // an anchored pair: kept as a list of strings
        continue;
      }
      bj::array& out = item.target->emplace_array();
      out.resize(list->size());
      for (std::size_t i = 0; i < list->size(); ++i) work.push_back({&(*list)[i], &out[i]});
    } else {
      *item.target = source;
    }
  }
  return result;
}

bj::value NormalizeI18nTree(const bj::value& tree) {
  if (tree.is_null()) return nullptr;
  return normalizeValue(tree);
}

}  // namespace modelxml
