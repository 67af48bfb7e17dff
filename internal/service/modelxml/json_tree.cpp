#include "internal/service/modelxml/json_tree.h"

#include <vector>

#include "internal/service/modelxml/siblings.h"
#include "internal/service/modelxml/text.h"

namespace modelxml {

bj::value i18nValue(std::string_view raw) {
  const std::string_view value = trimSpace(raw);
  if (auto anchored = matchAnchored(value)) {
    bj::array pair;
    pair.reserve(2);
    pair.emplace_back(trimSpace(anchored->Text));
    pair.emplace_back(anchored->Anchor);
    return pair;
  }
  return bj::string(value);
}

bool isStringList(const bj::array& a) {
  for (const bj::value& e : a) {
    if (!e.is_string()) return false;
  }
  return true;
}

bj::value ToJSON(const node& n) {
  struct Work {
    const node* element;
    bj::value* target;
  };
  bj::value result;
  std::vector<Work> work{{&n, &result}};
  struct Slot {
    std::size_t position;     // of the name's key in the object
    std::uint32_t remaining;  // children of that name not yet queued
  };
  std::vector<Slot> slots;  // per child name of the element in hand
  SiblingNames siblings;
  std::string key = "@";
  while (!work.empty()) {
    const Work item = work.back();
    work.pop_back();
    const node& e = *item.element;
    if (e.Attrs.empty() && e.Children.empty()) {
      const std::string_view text = trimSpace(e.Text);
      if (text.empty()) {
        item.target->emplace_object();
      } else {
        *item.target = i18nValue(text);
      }
      continue;
    }
    bj::object& obj = item.target->emplace_object();
    siblings.scan(e);
    obj.reserve(e.Attrs.size() + 1 + siblings.groups().size());
    for (const Attr& a : e.Attrs) {
      key.resize(1);  // the "@" stays
      key += a.Name;
      obj.insert_or_assign(key, i18nValue(a.Value));
    }
    if (const std::string_view text = trimSpace(e.Text); !text.empty()) {
      obj.insert_or_assign("#text", i18nValue(text));
    }
    // One key per name; its slot (or list) is filled when the child is taken from the stack.
    // Slots are addressed by position after all insertions, when the object no longer moves.
    // (Only a tree built by hand can have a child named like an existing key, "#text" say;
    // the child's value then takes that slot.)
    slots.clear();
    for (const SiblingNames::Group& g : siblings.groups()) {
      auto [it, added] = obj.emplace(g.name, nullptr);
      if (g.count > 1) it->value().emplace_array().resize(g.count);
      slots.push_back({static_cast<std::size_t>(it - obj.begin()), g.count});
    }
    // Pushed last child first, so children are converted in document order.
    for (std::size_t i = e.Children.size(); i-- > 0;) {
      Slot& s = slots[siblings.groupOf(i)];
      bj::value& slot = (obj.begin() + s.position)->value();
      const bool list = siblings.groups()[siblings.groupOf(i)].count > 1;
      work.push_back({&e.Children[i], list ? &slot.get_array()[--s.remaining] : &slot});
    }
  }
  return result;
}

}  // namespace modelxml
