/*
 * Matches errors by the addresses of their tags, not by text, and builds wrapped errors that keep
 * those tags.
 */
#include "internal/platform/error.h"

#include <algorithm>

namespace platform {

bool Error::is(const Error& condition) const {
  for (const void* id : condition.ids_) {
    if (hasId(id)) return true;
  }
  return false;
}

bool Error::hasId(const void* tag) const {
  return std::find(ids_.begin(), ids_.end(), tag) != ids_.end();
}

Error Error::wrap(std::string_view prefix) const {
  std::string text;
  text.reserve(prefix.size() + 2 + message_.size());
  text.append(prefix).append(": ").append(message_);
  return withText(std::move(text));
}

Error Error::withText(std::string text) const {
  Error e(std::move(text));
  // Only the ids are copied; kind_ stays null, so isKind() becomes false while is() still matches.
  e.ids_ = ids_;
  return e;
}

}  // namespace platform
