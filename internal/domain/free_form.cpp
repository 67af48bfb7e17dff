#include "internal/domain/free_form.h"

#include <boost/container/small_vector.hpp>

namespace domain {

namespace {

// Turns every integer in `root` into a double, walking with an explicit stack so that deep
// values cannot exhaust the call stack.
void numbersToDoubles(bj::value& root) {
  // Room on the call stack for the small parameter objects of scene actions.
  boost::container::small_vector<bj::value*, 16> stack{&root};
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

bj::value freeFormJson(const std::optional<std::vector<bj::value>>& entries) {
  if (!entries) return nullptr;
  bj::array a;
  a.reserve(entries->size());
  for (const auto& e : *entries)
    a.push_back(e.is_object() ? freeFormJson(e.get_object()) : bj::value(nullptr));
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

bool decodeFreeForm(platform::json::TextSource& in, std::optional<bj::object>& out) {
  using Next = platform::json::TextSource::Next;
  // Built member by member in the default storage, where the value path copies it to, so it
  // moves in whole. A key named twice is left to the value path (the value keeps it once).
  if (!in.beginObject()) return false;
  bj::object object;
  for (;;) {
    std::string_view key;
    bool end = false;
    if (!in.nextMember(key, end)) return false;
    if (end) break;
    auto [member, inserted] = object.emplace(key, nullptr);
    if (!inserted) return false;
    bj::value& value = member->value();
    switch (in.next()) {
      case Next::Null:
        if (!in.skipNull()) return false;
        break;
      case Next::String: {
        std::string_view text;
        if (!in.string(text)) return false;
        value = bj::string(text);
        break;
      }
      case Next::Array:
      case Next::Object: {
        auto v = in.value(bj::storage_ptr());
        if (!v) return false;
        value = std::move(*v);
        numbersToDoubles(value);
        break;
      }
      case Next::Other:
        if (!in.scalar(value)) return false;
        numbersToDoubles(value);
        break;
    }
  }
  out = std::move(object);
  return true;
}

platform::Status decodeFreeForm(const bj::value& v, std::optional<std::vector<bj::value>>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return platform::fail(platform::json::typeError("array", v));
  std::vector<bj::value> list;
  list.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) {
    if (e.is_null()) {
      list.emplace_back(nullptr);
      continue;
    }
    bj::object object;
    if (auto st = decodeFreeForm(e, object); !st) return st;
    list.emplace_back(std::move(object));
  }
  out = std::move(list);
  return {};
}

}  // namespace domain
