/*
 * Tests device models against a list filter and works out which slice of the matches a page
 * covers.
 */
#include "internal/domain/model_filter.h"

#include "internal/platform/text.h"

namespace domain {

namespace {

// Unset parts add nothing; {"a", "b"} adds "a b", with no blank at either end.
void appendJoined(std::string& out, const std::optional<std::vector<std::string>>& parts) {
  if (!parts) return;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    if (i > 0) out += ' ';
    out += (*parts)[i];
  }
}

}  // namespace

ModelMatcher::ModelMatcher(const ModelFilter& f)
    : type_(f.Type),
      status_(f.Status),
      keyword_(platform::text::toLower(platform::text::trimSpace(f.Keyword))) {}

bool ModelMatcher::operator()(const DeviceModel& m) const {
  if (!type_.empty() && m.ModelType != type_) return false;
  return matchesStatusAndKeyword(m);
}

bool ModelMatcher::matchesStatusAndKeyword(const DeviceModel& m) const {
  if (!status_.empty() && m.Status != status_) return false;
  return keyword_.empty() || modelSearchText(m).find(keyword_) != std::string::npos;
}

// `searchText` must already be lower-cased, since the keyword is and find compares exactly.
bool ModelMatcher::matches(const DeviceModel& m, std::string_view searchText) const {
  if (!type_.empty() && m.ModelType != type_) return false;
  if (!status_.empty() && m.Status != status_) return false;
  return keyword_.empty() || searchText.find(keyword_) != std::string_view::npos;
}

std::string modelSearchText(const DeviceModel& m) {
  std::string text;
  appendJoined(text, m.ModelName);
  // Added even without names; a trimmed keyword cannot match this blank alone.
  text += ' ';
  appendJoined(text, m.Remark);
  return platform::text::toLower(text);
}

PageWindow pageWindow(std::size_t total, std::int64_t page, std::int64_t pageSize) {
  if (pageSize < 1) pageSize = 20;
  if (page < 1) page = 1;
  const auto size = static_cast<std::uint64_t>(pageSize);
  const auto skippedPages = static_cast<std::uint64_t>(page - 1);
  // skippedPages * size would overflow for huge values; compare by division instead.
  PageWindow w;
  // With 45 matches and size 20, page 3 skips 2 pages and begins at 40; page 4 skips 3, more than
  // 45 / 20 = 2, and is empty at 45.
  if (skippedPages > total / size) {
    w.begin = total;
  } else {
    w.begin = static_cast<std::size_t>(skippedPages * size);
  }
  // Compares what remains instead of adding first, since begin + size could overflow.
  w.end = (total - w.begin > size) ? w.begin + static_cast<std::size_t>(size) : total;
  return w;
}

}  // namespace domain
