#pragma once

// Writing records straight to JSON text, for the large answers and texts where building a
// value tree first would cost more than the work itself. The text is what `write` gives for
// the same records: keys in the order they are added, the server's string escapes.

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace platform::json {

// Writes one object's members: keys in the order they are added, the closing brace when it
// goes out of scope. Lists and nested objects are written through `key`, which returns the text
// to append the member's value to.
class ObjectText {
 public:
  explicit ObjectText(std::string& out) : out_(out) {}
  ~ObjectText() {
    if (empty_) out_ += '{';
    out_ += '}';
  }
  ObjectText(const ObjectText&) = delete;
  ObjectText& operator=(const ObjectText&) = delete;

  // Keys are the records' own, given as literals: plain ASCII letters, written without
  // escaping. The opening brace or the comma, the quoted key and the colon go in with one
  // append of known length: answers have many small members.
  template <std::size_t N>
  std::string& key(const char (&k)[N]) {
    char text[N + 3];
    text[0] = empty_ ? '{' : ',';
    text[1] = '"';
    std::memcpy(text + 2, k, N - 1);
    text[N + 1] = '"';
    text[N + 2] = ':';
    out_.append(text, N + 3);
    empty_ = false;
    return out_;
  }
  template <std::size_t N>
  void text(const char (&k)[N], std::string_view v) {
    writeString(key(k), v);
  }
  template <std::size_t N>
  void textNonEmpty(const char (&k)[N], std::string_view v) {
    if (!v.empty()) text(k, v);
  }
  template <std::size_t N, class Int>
  void integer(const char (&k)[N], Int v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    key(k).append(buf, r.ptr);
  }
  template <std::size_t N>
  void boolean(const char (&k)[N], bool v) {
    key(k) += v ? "true" : "false";
  }

 private:
  std::string& out_;
  bool empty_ = true;
};

// Writes `list` as an array, each item with `writeItem(out, item)` (which returns a Status),
// or null when the list was never set. Stops at the first item that fails.
template <class T, class WriteItem>
Status writeList(std::string& out, const std::optional<std::vector<T>>& list,
                 WriteItem&& writeItem) {
  if (!list) {
    out += "null";
    return {};
  }
  out += '[';
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i > 0) out += ',';
    if (auto st = writeItem(out, (*list)[i]); !st) return st;
  }
  out += ']';
  return {};
}

}  // namespace platform::json
