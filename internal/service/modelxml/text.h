#pragma once

// Text rules shared by the model-XML operations: white space, Chinese characters and the
// anchored-text form "[text,i18n_N]".

#include <optional>
#include <string_view>

namespace modelxml {

// `s` without leading and trailing Unicode white space (ASCII blanks and line breaks, NEL,
// NBSP, the U+2000 block spaces, the ideographic space U+3000, ...).
std::string_view trimSpace(std::string_view s);

// True when `s` holds a character from U+4E00 to U+9FA5.
bool containsChinese(std::string_view s);

// The two parts of an anchored text.
struct AnchoredText {
  std::string_view Text;    // as it stands inside the brackets
  std::string_view Anchor;  // "i18n_" and digits
};

// Matches a whole (already trimmed) value against "[text,i18n_digits]" where the text has at
// least one byte; the text is as long as possible, so the anchor follows the last comma.
// Plain code: no backtracking, linear in the length of `s`.
std::optional<AnchoredText> matchAnchored(std::string_view s);

}  // namespace modelxml
