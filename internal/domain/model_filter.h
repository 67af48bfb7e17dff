#pragma once

// The model-list filter and the matching and paging rules that every model store applies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/device_model.h"

namespace domain {

// What `List` of a model store selects. Not exchanged as JSON.
struct ModelFilter {
  std::string Type;     // model type; empty for all
  std::string Status;   // empty for all
  std::string Keyword;  // matched against names and remarks, ignoring case
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
  std::string OrderBy;  // accepted and ignored
};

// One page of a model listing and the number of models matching the filter.
struct ModelPage {
  std::vector<DeviceModel> Items;
  std::int64_t Total = 0;
};

// A filter prepared for matching many models: the keyword trimmed and lower-cased once.
class ModelMatcher {
 public:
  explicit ModelMatcher(const ModelFilter& f);
  // True when the model has the filter's type and status (each when given) and, when the
  // keyword is non-empty, its search text contains it. The search text is the names joined
  // by blanks, a blank, and the remarks joined by blanks, lower-cased.
  bool operator()(const DeviceModel& m) const;
  // The same test without the type (stores that select the type by themselves).
  bool matchesStatusAndKeyword(const DeviceModel& m) const;
  // operator() for a model whose search text (modelSearchText) is already at hand.
  bool matches(const DeviceModel& m, std::string_view searchText) const;
  // The lower-cased keyword looked for; empty when none.
  const std::string& keyword() const { return keyword_; }
  // Whether the filter sets no condition, so that every model matches.
  bool keepsAll() const { return type_.empty() && status_.empty() && keyword_.empty(); }

 private:
  std::string type_;
  std::string status_;
  std::string keyword_;
};

// The text a model keyword is looked for in: the names joined by blanks, a blank, and the
// remarks joined by blanks, lower-cased.
std::string modelSearchText(const DeviceModel& m);

// The half-open range [begin, end) of a page among `total` matches. A page size below 1
// counts as 20 and a page below 1 as 1; the start is (page - 1) * pageSize clamped to the
// total, without overflow for any page and page size.
struct PageWindow {
  std::size_t begin = 0;
  std::size_t end = 0;
};
PageWindow pageWindow(std::size_t total, std::int64_t page, std::int64_t pageSize);

}  // namespace domain
