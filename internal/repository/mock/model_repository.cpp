#include "internal/repository/mock/model_repository.h"

#include <limits>

#include "internal/platform/clock.h"

namespace mock {

namespace {

namespace bj = platform::json::bj;

// A model's content is kept as its JSON text (keys sorted, as the file holds it) rather than
// as a tree: a tree takes many times the size of its text.
void packContent(domain::DeviceModel& m, std::string& text) {
  if (!m.ContentJSON) return;
  std::string written;
  if (!platform::json::write(written, platform::json::sortedKeys(bj::value(*m.ContentJSON))))
    return;  // kept as a tree
  text = std::move(written);
  m.ContentJSON.reset();
}

void unpackContent(const std::string& text, domain::DeviceModel& m) {
  auto v = platform::json::parse(text);
  if (v && v->is_object()) m.ContentJSON = std::move(v->get_object());
}

// The packed text is the content as answers write it.
void lendContent(std::shared_ptr<const std::string> text, domain::DeviceModel& m) {
  m.ContentJSONText.Text = std::move(text);
}

// The model's JSON text with its packed content in the place of "contentJson". The first
// "contentJson":null of the text is that member: strings before it cannot hold an unescaped
// quote, and the free-form objects that could hold such a key come after it.
platform::Status writeModel(std::string& out, const domain::DeviceModel& m,
                            const std::string& content) {
  if (content.empty()) return platform::json::write(out, domain::toJson(m));
  std::string text;
  if (auto st = platform::json::write(text, domain::toJson(m)); !st) return st;
  constexpr std::string_view kEmpty = R"("contentJson":null)";
  const auto at = text.find(kEmpty);
  if (at == std::string::npos) return platform::fail("mock: model text without contentJson");
  out.append(text, 0, at + kEmpty.size() - 4);
  out += content;
  out.append(text, at + kEmpty.size());
  return {};
}

const ListDescription<domain::DeviceModel> kModels{
    .fileName = "models.json",
    .scope = "model",
    .idPrefix = "m",
    .notFound = &ErrModelNotFound,
    .id = &domain::DeviceModel::ModelID,
    .loadOnFirstUse = true,
    .searchText = &domain::modelSearchText,
    .pack = &packContent,
    .unpack = &unpackContent,
    .writePacked = &writeModel,
    .lend = &lendContent,
};

std::string now() {
  return platform::formatRFC3339Seconds(platform::Time::now());
}

// The positions of the models a listing keeps, and the window of them on the filter's page.
struct Listing {
  std::vector<std::size_t> hits;
  domain::PageWindow window;
};

// (A template: the store's view type is its own.)
template <class View>
Listing listing(const View& items, const domain::ModelFilter& filter) {
  const domain::ModelMatcher matcher(filter);
  // With a keyword, only the records whose text holds it are looked at.
  std::vector<std::size_t> hits;
  if (!matcher.keyword().empty()) {
    hits = items.containing(matcher.keyword());
    std::erase_if(hits,
                  [&](std::size_t i) { return !matcher.matches(items[i], items.searchText(i)); });
  } else {
    // Without conditions no model is looked at: a page of many thousand goes by their count.
    hits.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
      if (matcher.keepsAll() || matcher.matches(items[i], items.searchText(i))) hits.push_back(i);
  }
  auto window = domain::pageWindow(hits.size(), filter.Page, filter.PageSize);
  return {std::move(hits), window};
}

}  // namespace

ModelRepository::ModelRepository(std::string dataDir)
    : list_(std::move(dataDir), kModels,
            [](const View& items, Extra& extra) { extra.conditions = indexConditions(items); }) {}

std::shared_ptr<const ModelRepository::ConditionIndex> ModelRepository::indexConditions(
    const View& items) {
  auto index = std::make_shared<ConditionIndex>();
  std::size_t seen = 0;
  for (std::size_t i = 0; i < items.size() && seen < kConditionModelWindow; ++i) {
    if (items[i].ModelType != domain::kModelTypeCondition) continue;
    ++seen;
    if (items[i].ModelName && !items[i].ModelName->empty())
      index->emplace(items[i].ModelName->front(), i);  // the first of a name stays
  }
  return index;
}

template <class F>
auto ModelRepository::changeModels(const platform::Context& ctx, const char* operation, F&& edit) {
  return list_.change(ctx, operation, [&](Batch& b) {
    auto result = edit(b);
    if (result) b.extra().conditions = indexConditions(b.view());
    return result;
  });
}

platform::Result<domain::ModelPage> ModelRepository::List(const platform::Context& ctx,
                                                          const domain::ModelFilter& filter) {
  return list_.read(ctx, "model.list",
                    [&](const View& items) -> platform::Result<domain::ModelPage> {
                      // Only the page is copied; the matches are counted in place.
                      const Listing l = listing(items, filter);
                      domain::ModelPage page;
                      page.Total = static_cast<std::int64_t>(l.hits.size());
                      page.Items.reserve(l.window.end - l.window.begin);
                      for (auto i = l.window.begin; i < l.window.end; ++i)
                        page.Items.push_back(items.copy(l.hits[i]));
                      return page;
                    });
}

platform::Result<repository::PageScan<domain::DeviceModel>> ModelRepository::ScanPage(
    const platform::Context& ctx, const domain::ModelFilter& filter) {
  auto state = list_.hold(ctx, "model.list");
  if (!state) return std::unexpected(state.error());
  const Listing l = listing(list_.view(**state), filter);
  return repository::PageScan<domain::DeviceModel>{
      list_.scan(std::move(*state), l.hits, l.window.begin, l.window.end),
      static_cast<std::int64_t>(l.hits.size())};
}

platform::Result<domain::DeviceModel> ModelRepository::GetByID(const platform::Context& ctx,
                                                               const std::string& id) {
  return list_.read(
      ctx, "model.get", [&](const View& items) -> platform::Result<domain::DeviceModel> {
        if (auto at = items.indexOf(id); at >= 0) return items.copy(static_cast<std::size_t>(at));
        return std::unexpected(ErrModelNotFound.withText(ErrModelNotFound.message() + ": " + id));
      });
}

platform::Result<domain::DeviceModel> ModelRepository::Create(const platform::Context& ctx,
                                                              const domain::DeviceModel& model) {
  return changeModels(ctx, "model.create", [&](Batch& b) -> platform::Result<domain::DeviceModel> {
    domain::DeviceModel stored = model;
    if (stored.ModelID.empty()) stored.ModelID = b.freeId(static_cast<std::int64_t>(b.size()) + 1);
    if (stored.Version == 0) stored.Version = 1;
    if (stored.UpdatedAt.empty()) stored.UpdatedAt = now();
    if (auto st = b.push(stored); !st) return std::unexpected(st.error());
    return stored;
  });
}

platform::Result<domain::DeviceModel> ModelRepository::Update(const platform::Context& ctx,
                                                              const domain::DeviceModel& model) {
  return changeModels(ctx, "model.update", [&](Batch& b) -> platform::Result<domain::DeviceModel> {
    auto at = b.indexOf(model.ModelID);
    if (at < 0) return std::unexpected(b.notFound(model.ModelID));
    const auto i = static_cast<std::size_t>(at);
    domain::DeviceModel next = model;
    // The version only rises; at the top of its range it stays there.
    next.Version =
        b[i].Version < std::numeric_limits<std::int64_t>::max() ? b[i].Version + 1 : b[i].Version;
    next.UpdatedAt = now();
    b.replace(i, next);
    return next;
  });
}

platform::Status ModelRepository::SetStatus(const platform::Context& ctx, const std::string& id,
                                            const std::string& status) {
  return changeModels(ctx, "model.set-status", [&](Batch& b) -> platform::Status {
    auto at = b.indexOf(id);
    if (at < 0) return std::unexpected(b.notFound(id));
    domain::DeviceModel next = b.copy(static_cast<std::size_t>(at));
    next.Status = status;
    b.replace(static_cast<std::size_t>(at), std::move(next));
    return {};
  });
}

platform::Status ModelRepository::Delete(const platform::Context& ctx, const std::string& id) {
  return changeModels(ctx, "model.delete", [&](Batch& b) -> platform::Status {
    auto at = b.indexOf(id);
    if (at < 0) return std::unexpected(b.notFound(id));
    b.erase(static_cast<std::size_t>(at));
    return {};
  });
}

platform::Result<std::optional<domain::DeviceModel>> ModelRepository::FindConditionModel(
    const platform::Context& ctx, const std::string& name) {
  return list_.read(ctx, "model.list",
                    [&](const View& items) -> platform::Result<std::optional<domain::DeviceModel>> {
                      const auto& index = *items.extra().conditions;
                      auto it = index.find(name);
                      if (it == index.end()) return std::nullopt;
                      return items.copy(it->second);
                    });
}

}  // namespace mock
