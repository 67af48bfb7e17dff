/*
 * Answers model lookups from a vector held in memory, by scanning it in file order. List filters
 * first and then cuts out one page, GetByID returns a single copy, and the methods that would
 * change a model share one fixed error.
 */
#include "cmd/roomimage/models_file.h"

namespace roomimage {

namespace {

constexpr const char* kReadOnly = "models file: read-only";

}  // namespace

platform::Result<domain::ModelPage> ModelsFile::List(const platform::Context&,
                                                     const domain::ModelFilter& filter) {
  const domain::ModelMatcher matches(filter);
  // Pointers into models_ spare copying models outside the page; they stay valid because nothing
  // here changes the vector.
  std::vector<const domain::DeviceModel*> selected;
  for (const auto& m : models_)
    if (matches(m)) selected.push_back(&m);
  const domain::PageWindow window =
      domain::pageWindow(selected.size(), filter.Page, filter.PageSize);
  domain::ModelPage page;
  // Counts the matches before paging, so a caller can work out how many pages there are.
  page.Total = static_cast<std::int64_t>(selected.size());
  for (std::size_t i = window.begin; i < window.end; ++i) page.Items.push_back(*selected[i]);
  return page;
}

platform::Result<domain::DeviceModel> ModelsFile::GetByID(const platform::Context&,
                                                          const std::string& id) {
  // The first match wins if the file holds an id twice.
  for (const auto& m : models_)
    if (m.ModelID == id) return m;
  return platform::fail("model: not found: " + id);
}

platform::Result<domain::DeviceModel> ModelsFile::Create(const platform::Context&,
                                                         const domain::DeviceModel&) {
  return platform::fail(kReadOnly);
}

platform::Result<domain::DeviceModel> ModelsFile::Update(const platform::Context&,
                                                         const domain::DeviceModel&) {
  return platform::fail(kReadOnly);
}

platform::Status ModelsFile::SetStatus(const platform::Context&, const std::string&,
                                       const std::string&) {
  return platform::fail(kReadOnly);
}

platform::Status ModelsFile::Delete(const platform::Context&, const std::string&) {
  return platform::fail(kReadOnly);
}

}  // namespace roomimage
