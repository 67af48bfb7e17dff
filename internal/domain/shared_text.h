#pragma once

// A record's JSON text kept by the store that holds the record, handed out with the record
// instead of a value tree, so that answers copy the text as it is.

#include <memory>
#include <string>

namespace domain {

// A text shared with the store that keeps it; two are equal when their texts are.
struct SharedText {
  std::shared_ptr<const std::string> Text;

  explicit operator bool() const { return Text != nullptr; }
  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.Text == b.Text || (a.Text && b.Text && *a.Text == *b.Text);
  }
};

}  // namespace domain
