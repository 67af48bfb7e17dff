#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "internal/platform/error.h"

namespace platform {

// The context a request carries into every service and store operation: an optional
// deadline, a cancellation flag shared with the contexts derived from it, and immutable
// key/value pairs. Copies are cheap and share the cancellation flag.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  // A child whose deadline is the earlier of the parent's and now + `timeout`.
  Context withTimeout(Clock::duration timeout) const;
  // A child carrying `value` under `key` (the address of a tag private to its user).
  Context withValue(const void* key, std::any value) const;
  // The nearest value stored under `key`, or nullptr.
  const std::any* value(const void* key) const;

  void cancel() const { cancelled_->store(true); }
  std::optional<Clock::time_point> deadline() const { return deadline_; }

  // Nothing while the context is live; else ErrCanceled or ErrDeadlineExceeded.
  std::optional<Error> err() const;

 private:
  struct Node {
    const void* key;
    std::any value;
    std::shared_ptr<const Node> parent;
  };
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<const Node> values_;
};

PLATFORM_NAMED_ERROR(ErrCanceled, "context canceled");
PLATFORM_NAMED_ERROR(ErrDeadlineExceeded, "context deadline exceeded");

// "%s: %w" of the operation name and the context's error, or nothing while it is live.
std::optional<Error> ctxErr(const Context& ctx, std::string_view operation);

}  // namespace platform
