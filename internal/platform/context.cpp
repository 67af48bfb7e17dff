/*
 * Derives contexts by copying the parent and changing the copy, so the parent keeps its own
 * deadline and values. The state is worked out on each err() call, not stored.
 */
#include "internal/platform/context.h"

namespace platform {

Context Context::withTimeout(Clock::duration timeout) const {
  Context child = *this;
  auto at = Clock::now() + timeout;
  if (!child.deadline_ || at < *child.deadline_) child.deadline_ = at;
  return child;
}

Context Context::withValue(const void* key, std::any value) const {
  Context child = *this;
  // The new node heads the parent's chain, so it hides an older value under the same key.
  child.values_ = std::make_shared<const Node>(Node{key, std::move(value), values_});
  return child;
}

const std::any* Context::value(const void* key) const {
  for (const Node* n = values_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return &n->value;
  }
  return nullptr;
}

std::optional<Error> Context::err() const {
  if (cancelled_->load()) return ErrCanceled;
  if (deadline_ && Clock::now() >= *deadline_) return ErrDeadlineExceeded;
  return std::nullopt;
}

std::optional<Error> ctxErr(const Context& ctx, std::string_view operation) {
  if (auto e = ctx.err()) return e->wrap(operation);
  return std::nullopt;
}

}  // namespace platform
