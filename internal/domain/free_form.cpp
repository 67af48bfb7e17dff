#include "internal/domain/free_form.h"

namespace domain {

namespace {

// Turns every integer in `root` into a double, walking with an explicit stack so that deep
// values cannot exhaust the call stack.
void numbersToDoubles(bj::value& root) {
  std::vector<bj::value*> stack{&root};
  while (!stack.empty()) {
    bj::value* v = stack.back();
    stack.pop_back();
    if (v->is_int64())
      *v = static_cast<double>(v->get_int64());
    else if (v->is_uint64())
      *v = static_cast<double>(v->get_uint64());
    else if (v->is_array())
      for (auto& e : v->get_array()) stack.push_back(&e);
    else if (v->is_object())
      for (auto& kv : v->get_object()) stack.push_back(&kv.value());
  }
}

}  // namespace

bj::value freeFormJson(const bj::object& object) {
  return platform::json::sortedKeys(object);
}

bj::value freeFormJson(const std::optional<bj::object>& object) {
  return object ? freeFormJson(*object) : bj::value(nullptr);
}

bj::value freeFormJson(const std::optional<std::vector<bj::object>>& objects) {
  if (!objects) return nullptr;
  bj::array a;
  a.reserve(objects->size());
  for (const auto& o : *objects) a.push_back(freeFormJson(o));
  return a;
}

platform::Status decodeFreeForm(const bj::value& v, bj::object& out) {
  if (!v.is_object()) return platform::fail(platform::json::typeError("object", v));
  bj::value copy(v, out.storage());  // in the target's storage, so the move below is one
  numbersToDoubles(copy);
  out = std::move(copy.get_object());
  return {};
}

platform::Status decodeFreeForm(const bj::value& v, std::optional<bj::object>& out) {
  if (v.is_null()) return {};
  bj::object object;
  if (auto st = decodeFreeForm(v, object); !st) return st;
  out = std::move(object);
  return {};
}

platform::Status decodeFreeForm(const bj::value& v, std::optional<std::vector<bj::object>>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return platform::fail(platform::json::typeError("array", v));
  std::vector<bj::object> list;
  list.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) {
    bj::object object;
    if (!e.is_null()) {
      if (auto st = decodeFreeForm(e, object); !st) return st;
    }
    list.push_back(std::move(object));
  }
  out = std::move(list);
  return {};
}

}  // namespace domain
