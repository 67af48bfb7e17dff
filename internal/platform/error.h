#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An error value. It carries its text and the identities of the named conditions it stands
// for, so a caller can still ask "is this ErrX?" after several layers prefixed their context.
// `kind` names the error's own type (e.g. a parse error of a file format) and is kept only
// while the error is unwrapped.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // A named condition: a process-wide value whose identity is the address of `tag`.
  static Error named(std::string message, const void* tag) {
    Error e(std::move(message));
    e.ids_.push_back(tag);
    return e;
  }

  // An error of a distinct type; `isKind(tag)` is true until it is wrapped.
  static Error ofKind(std::string message, const void* tag) {
    Error e(std::move(message));
    e.kind_ = tag;
    e.ids_.push_back(tag);
    return e;
  }

  const std::string& message() const { return message_; }

  // True when `condition` (a named error) is this error or one it wraps.
  bool is(const Error& condition) const;
  bool hasId(const void* tag) const;
  bool isKind(const void* tag) const { return kind_ == tag && tag != nullptr; }

  // "%s: %w": the prefix, a colon, a blank and this error's text; identities are kept.
  Error wrap(std::string_view prefix) const;
  // An error with its own text that still stands for this one's conditions ("...: %w" forms
  // whose text was already formatted by the caller).
  Error withText(std::string text) const;

 private:
  std::string message_;
  std::vector<const void*> ids_;
  const void* kind_ = nullptr;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected(std::move(e));
}

}  // namespace platform

// Declares a named error condition `name` with message `text` (usable in headers).
#define PLATFORM_NAMED_ERROR(name, text) \
  inline const char name##_tag_ = 0;     \
  inline const ::platform::Error name = ::platform::Error::named(text, &name##_tag_)
