#include "internal/domain/free_form.h"

#include <boost/container/small_vector.hpp>
#include <forward_list>
#include <string>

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

// One member of a free-form object read from text, before the object is built. Keys and
// strings stay views of the text; the few the reader decoded into a copy of its own (escapes)
// are copied, as the reader's copy lasts only until the next string. Scalars are kept as they
// are and only containers as values, so that each member's value is made once, in place.
enum class Kind : unsigned char { Null, Bool, Number, String, Container };
struct Member {
  std::string_view key, text;
  double number = 0;
  std::size_t container = 0;  // the value's place in Gathered::containers
  Kind kind = Kind::Null;
  bool flag = false;
};

// The members of one object, read one by one from `in`.
struct Gathered {
  explicit Gathered(platform::json::TextSource& in) : in(in) {}

  // Reads the value of the member named `key`, which the reader has just read.
  bool read(std::string_view key) {
    using Next = platform::json::TextSource::Next;
    Member& m = members.emplace_back();
    m.key = keep(key);
    switch (in.next()) {
      case Next::Null:
        return in.skipNull();
      case Next::String: {
        std::string_view s;
        if (!in.string(s)) return false;
        m.kind = Kind::String;
        m.text = keep(s);
        return true;
      }
      case Next::Array:
      case Next::Object: {
        auto v = in.value(bj::storage_ptr());
        if (!v) return false;
        numbersToDoubles(*v);
        m.kind = Kind::Container;
        m.container = containers.size();
        containers.push_back(std::move(*v));
        return true;
      }
      case Next::Other:
        break;
    }
    bj::value scalar;
    if (!in.scalar(scalar)) return false;
    if (scalar.is_bool()) {
      m.kind = Kind::Bool;
      m.flag = scalar.get_bool();
    } else {  // a double, as numbersToDoubles makes every number
      m.kind = Kind::Number;
      m.number = scalar.is_double()  ? scalar.get_double()
                 : scalar.is_int64() ? static_cast<double>(scalar.get_int64())
                                     : static_cast<double>(scalar.get_uint64());
    }
    return true;
  }

  // Adds `m` to `object`; false when its key is there already.
  bool emplace(bj::object& object, const Member& m) {
    switch (m.kind) {
      case Kind::Null:
        return object.emplace(m.key, nullptr).second;
      case Kind::Bool:
        return object.emplace(m.key, m.flag).second;
      case Kind::Number:
        return object.emplace(m.key, m.number).second;
      case Kind::String:
        return object.emplace(m.key, bj::string_view(m.text)).second;
      case Kind::Container:
        return object.emplace(m.key, std::move(containers[m.container])).second;
    }
    return false;
  }

  std::string_view keep(std::string_view s) {
    return in.inText(s) ? s : std::string_view(copies.emplace_front(s));
  }

  platform::json::TextSource& in;
  boost::container::small_vector<Member, 8> members;
  boost::container::small_vector<bj::value, 2> containers;
  std::forward_list<std::string> copies;  // escaped keys and strings
};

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
  // The members are gathered first and the object is built once with room for exactly them:
  // grown member by member it would reallocate its table on the way. The object is in the
  // default storage, where the value path copies it to, so it moves in whole.
  Gathered gathered(in);
  if (!in.beginObject()) return false;
  for (;;) {
    std::string_view key;
    bool end = false;
    if (!in.nextMember(key, end)) return false;
    if (end) break;
    if (!gathered.read(key)) return false;
  }
  bj::object object(gathered.members.size());
  for (const Member& m : gathered.members)
    if (!gathered.emplace(object, m)) return false;  // a key named twice: left to the value path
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
