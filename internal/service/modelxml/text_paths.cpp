/*
 * Builds text paths, sorts them into categories and splits anchored values into text and anchor. A
 * category is found in two stages: one function gathers a bit for each rule word in a single path
 * segment, another ranks the gathered bits. Bits of several segments can therefore be ORed in any
 * order, because precedence is applied only at the end.
 */
#include "internal/service/modelxml/category.h"
#include "internal/service/modelxml/path_walk.h"
#include "internal/service/modelxml/text.h"
#include "internal/service/modelxml/text_fields.h"

namespace modelxml {

// Extends the path in place: "/Root" with "Item", repeated and position 2, becomes
// "/Root/Item[2]". The position is ignored when the name is not repeated.
void appendPathStep(std::string& path, std::string_view name, bool repeated, std::size_t position) {
  path.append("/").append(name);
  if (repeated) path.append("[").append(std::to_string(position)).append("]");
}

std::string indexedPath(std::string_view parentPath, std::string_view name, bool repeated,
                        std::size_t position) {
  std::string path(parentPath);
  appendPathStep(path, name, repeated, position);
  return path;
}

namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text is lower-cased, so the word must be given in lower case. `at` must not exceed the
// text's size, or the unsigned subtraction wraps.
bool wordAt(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lowerAscii(text[at + i]) != word[i]) return false;
  }
  return true;
}

}  // namespace

unsigned categoryWords(std::string_view segment, bool afterSlash) {
  unsigned found = 0;
  // This word counts only at the start of a segment that follows a slash: "/Description" matches,
  // "/MyDescription" does not. The words below match anywhere in the segment.
  if (afterSlash && wordAt(segment, 0, "description")) found |= kWordDescription;
  for (std::size_t at = 0; at < segment.size(); ++at) {
    // The first letter selects the words to test, so a new rule word belongs under its own
    // lower-case first letter. The scan goes on after a match, since one segment can hold several
    // words.
    switch (lowerAscii(segment[at])) {
      case 'c':
        if (wordAt(segment, at, "conction")) found |= kWordConduction;
        if (wordAt(segment, at, "condiction")) found |= kWordConduction;
        if (wordAt(segment, at, "configuration")) found |= kWordConfiguration;
        break;
      case 'a':
        if (wordAt(segment, at, "attribute")) found |= kWordAttribute;
        break;
      case 'e':
        if (wordAt(segment, at, "event")) found |= kWordEvent;
        break;
      case 'm':
        if (wordAt(segment, at, "method")) found |= kWordMethod;
        break;
      case 'p':
        if (wordAt(segment, at, "param")) found |= kWordMethod;
        break;
      case 'n':
        if (wordAt(segment, at, "node")) found |= kWordNode;
        break;
      default:
        break;
    }
  }
  return found;
}

// The order of the tests is the precedence: a path with both node and event bits, such as
// "/Node/Event[1]", gives "event". No bits at all gives "node".
std::string_view categoryOfWords(unsigned words) {
  if (words & kWordDescription) return "description";
  if (words & kWordConduction) return "conduction";
  if (words & kWordAttribute) return "attribute";
  if (words & kWordEvent) return "event";
  if (words & kWordMethod) return "method";
  if (words & kWordNode) return "node";
  if (words & kWordConfiguration) return "configuration";
  return "node";
}

std::string_view categoryOf(std::string_view path) {
  // No rule word contains a slash except the leading one of "/description", so the words of a
  // path are those of its slash-separated segments.
  unsigned words = 0;
  bool afterSlash = false;
  while (true) {
    const std::size_t slash = path.find('/');
    // Without a further slash, `slash` is npos and substr takes the whole rest, the last segment.
    words |= categoryWords(path.substr(0, slash), afterSlash);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    afterSlash = true;
  }
  return categoryOfWords(words);
}

// Trimming comes first, so blanks around an anchored value do not hide its anchor. The result is a
// view, so the value must outlive it.
std::string_view stripAnchor(std::string_view value) {
  const std::string_view trimmed = trimSpace(value);
  if (auto anchored = matchAnchored(trimmed)) return anchored->Text;
  return trimmed;
}

std::string_view existingAnchor(std::string_view value) {
  if (auto anchored = matchAnchored(trimSpace(value))) return anchored->Anchor;
  return {};
}

platform::json::bj::value toJson(const TextField& f) {
  return platform::json::ObjectBuilder()
      .add("path", f.Path)
      .add("value", f.Value)
      .add("existingAnchor", f.ExistingAnchor)
      .add("category", f.Category);
}

platform::json::bj::value toJson(const AnchorMapping& m) {
  return platform::json::ObjectBuilder().add("path", m.Path).add("anchor", m.Anchor);
}

}  // namespace modelxml
