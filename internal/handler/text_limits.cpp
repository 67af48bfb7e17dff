/*
 * Adds up what the strings, keys and values of a JSON tree cost and stops at the first one that
 * passes a limit.
 */
#include "internal/handler/text_limits.h"

#include <vector>

namespace handler {

namespace bj = platform::json::bj;

bool textsWithin(const bj::value& v, const TextLimits& limits) {
  std::size_t total = 0;
  auto spend = [&](std::size_t n) {
    // `total` never passes limits.total, so the subtraction cannot wrap, whereas adding to `total`
    // first could when the limit is SIZE_MAX.
    if (n > limits.each || n + kValueCost > limits.total - total) return false;
    total += n + kValueCost;
    return true;
  };
  // Walked with a stack of its own: the nesting may be as deep as the JSON reader allows.
  std::vector<const bj::value*> pending{&v};
  while (!pending.empty()) {
    const bj::value* at = pending.back();
    pending.pop_back();
    switch (at->kind()) {
      case bj::kind::string:
        if (!spend(at->get_string().size())) return false;
        break;
      case bj::kind::array:
        if (!spend(0)) return false;
        for (const auto& item : at->get_array()) pending.push_back(&item);
        break;
      case bj::kind::object:
        if (!spend(0)) return false;
        for (const auto& field : at->get_object()) {
          // A key is charged like a value of its own: {"a":"bc"} costs 16 for the object, 17 for
          // the key and 18 for the string, 51 in all.
          if (!spend(field.key().size())) return false;
          pending.push_back(&field.value());
        }
        break;
      default:
        if (!spend(0)) return false;
    }
  }
  return true;
}

}  // namespace handler
